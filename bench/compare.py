"""The figures of bench/compare.sh's processes: per corpus and build, filter/floor and the ratio
to the first build, as medians over the processes with 90% bootstrap intervals.

    python3 bench/compare.py DIR PROCESSES LIMIT NAME...

DIR holds runN.json and orderN (the builds' indices in the order process N loaded them). With a
LIMIT above 0 the builds but the last are placements of one tree and the last a copy of the
first: their spread is judged against LIMIT per cent, `ok` when its 90% interval lies below,
`FAIL` when above, `unresolved` between. Exit 1 on a FAIL, 3 when something is unresolved and
nothing failed."""
import json
import random
import statistics
import sys

tmp, processes, limit, names = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4:]
med = statistics.median

# per corpus and build: over the processes, filter/floor, the ratio to the first build, ns/B
ratio, rel, ns, floor = {}, {}, {}, {}
for p in range(processes):
    order = [int(i) for i in open("%s/order%d" % (tmp, p)).read().split()]
    for b in json.load(open("%s/run%d.json" % (tmp, p)))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        corpus = b["run_name"].split("/")[1]

        def key(slot):
            return "filter" if slot == 0 else "filter%d" % (slot + 1)

        # Each build's paired ratio to the one loaded first, and through it to names[0].
        toFirst = {names[i]: 1.0 if slot == 0 else b[key(slot) + "/filter"]
                   for slot, i in enumerate(order)}
        for slot, i in enumerate(order):
            n = names[i]
            ratio.setdefault(corpus, {}).setdefault(n, []).append(b[key(slot) + "/floor"])
            ns.setdefault(corpus, {}).setdefault(n, []).append(b[key(slot) + "_ns_per_byte"])
            rel.setdefault(corpus, {}).setdefault(n, []).append(toFirst[n] / toFirst[names[0]])
        floor.setdefault(corpus, []).append(b["floor_ns_per_byte"])


def spread(values):
    return 100 * (max(values) - min(values)) / min(values)


def draws(corpus, statistic, count=2000):
    """The statistic of the builds' medians over `count` resamplings of the processes, sorted."""
    rng = random.Random(1)
    got = []
    for _ in range(count):
        pick = [rng.randrange(processes) for _ in range(processes)]
        got.append(statistic({n: med([rel[corpus][n][p] for p in pick]) for n in names}))
    got.sort()
    return got[int(0.05 * count)], got[int(0.95 * count)]


print("%d processes; per build the median over them, [min, max] over them for filter/floor, "
      "90%% interval for the ratio to %s" % (processes, names[0]))
worst = 0
for corpus in ratio:
    print("\n%s" % corpus)
    print("  %-10s %21s %22s %8s" % ("build", "filter/floor", "to " + names[0], "ns/B"))
    for n in names:
        r = ratio[corpus][n]
        lo, hi = draws(corpus, lambda m, n=n: m[n])
        print("  %-10s %6.3f [%5.3f, %5.3f] %7.3f [%5.3f, %5.3f] %8.3f" % (
            n, med(r), min(r), max(r), med(rel[corpus][n]), lo, hi, med(ns[corpus][n])))
    print("  floor %.3f ns/B [%.3f, %.3f]" % (med(floor[corpus]), min(floor[corpus]),
                                             max(floor[corpus])))
    if limit <= 0:
        continue
    pads, control = names[:-1], names[-1]
    s = spread([med(rel[corpus][n]) for n in pads])
    lo, hi = draws(corpus, lambda m: spread([m[n] for n in pads]))
    c = 100 * abs(med(rel[corpus][control]) - 1)
    clo, chi = draws(corpus, lambda m: 100 * abs(m[control] / m[names[0]] - 1))
    verdict = "ok" if hi <= limit else "FAIL" if lo > limit else "unresolved"
    worst = max(worst, {"ok": 0, "unresolved": 1, "FAIL": 2}[verdict])
    print("  spread over %s: %.1f%% (90%%: %.1f to %.1f%%); %s against %s: %.1f%% "
          "(90%%: %.1f to %.1f%%): %s against %g%%" % (
              " ".join(pads), s, lo, hi, control, names[0], c, clo, chi, verdict, limit))
if worst == 2:
    print("FAIL: filter/floor spreads by more than %g%% over the placements" % limit)
    sys.exit(1)
if worst == 1:
    print("unresolved: these processes cannot tell whether the spread is within %g%%; "
          "more may (PSTF_BENCH_PROCESSES)" % limit)
    sys.exit(3)
