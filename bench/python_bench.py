#!/usr/bin/python3
"""Figures for the pstf Python module; not part of the test suite (a run takes minutes).

  read      pstf.read on a 100 MB document against `pstfdump --format jsonl` on the same file
  threads   read_many with 4 threads against 1, on 16 documents of 8 MB, and against 4 processes
            that read 4 of the documents each at the same time (the same work without sharing a
            process)
  events    peak memory of a process that walks pstf.events over 1 GiB, against 1 MiB
  small     2,000 documents of 1.2 kB: pstf.read one by one, read_many with 1 and 4 threads, and
            read_many of file objects (io.BytesIO) with 4 threads
  iterate   walking pstf.events over a 66 MB document, with runs of characters as one str and call
            by call, against `pstfdump --format events` on the same file

Usage, from the repository root, with a build that has the module (PSTF_BUILD_PYTHON=ON):

  /usr/bin/python3 bench/python_bench.py --build build/bench [read] [threads] [events] [small]
      [iterate]

Documents are made in a scratch directory by repeating the bundled examples, whole, until the
size is reached. Each time is the best of --repeat runs; the machine is shared, so the best is
the figure least disturbed by other work.
"""

import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def make_document(path, size):
    unit = b"".join(p.read_bytes() for p in sorted((ROOT / "examples").glob("*.pstf")))
    with open(path, "wb") as out:
        written = 0
        while written < size:
            out.write(unit)
            written += len(unit)
    return path


def best(repeat, run):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def bench_read(args, pstf, scratch):
    doc = make_document(scratch / "100mb.pstf", 100 * 10**6)
    size = doc.stat().st_size

    def tool():
        with open(os.devnull, "wb") as null:
            subprocess.run([str(args.pstfdump), "--format", "jsonl", str(doc)], stdout=null,
                           check=True)

    t_tool = best(args.repeat, tool)
    t_read = best(args.repeat, lambda: pstf.read(doc))
    t_dict = best(args.repeat, lambda: pstf.read(doc).to_dict())
    print(f"read: {size} bytes")
    print(f"  pstfdump --format jsonl   {t_tool:.3f} s  {size / t_tool / 1e6:.0f} MB/s")
    print(f"  pstf.read                 {t_read:.3f} s  {size / t_read / 1e6:.0f} MB/s"
          f"  ratio to the tool {t_read / t_tool:.2f}")
    print(f"  pstf.read().to_dict()     {t_dict:.3f} s  {size / t_dict / 1e6:.0f} MB/s"
          f"  ratio to the tool {t_dict / t_tool:.2f}")


def bench_threads(args, pstf, scratch):
    docs = [make_document(scratch / f"t{i:02d}.pstf", 8 * 10**6) for i in range(16)]
    size = sum(d.stat().st_size for d in docs)
    # Turn about, so that a spell of load from other work on the machine strikes both alike.
    t1 = t4 = float("inf")
    busy = 0.0
    for _ in range(args.repeat):
        t1 = min(t1, best(1, lambda: pstf.read_many(docs, jobs=1)))
        before = os.times()
        t = best(1, lambda: pstf.read_many(docs, jobs=4))
        after = os.times()
        if t < t4:
            # Processor time over wall time: how many threads were running, not waiting for the
            # GIL or for each other.
            t4, busy = t, (after.user + after.system - before.user - before.system) / t
    print(f"threads: 16 documents, {size} bytes, os.cpu_count() {os.cpu_count()}")
    print(f"  jobs=1  {t1:.3f} s  {size / t1 / 1e6:.0f} MB/s")
    print(f"  jobs=4  {t4:.3f} s  {size / t4 / 1e6:.0f} MB/s  speed-up {t1 / t4:.2f}"
          f"  processors busy {busy:.2f}")
    tp = min(four_processes(args, docs) for _ in range(args.repeat))
    print(f"  4 processes x 4 documents  {tp:.3f} s  {size / tp / 1e6:.0f} MB/s"
          f"  speed-up {t1 / tp:.2f}  threads / processes {t4 / tp:.2f}")


READ = """
import sys
sys.path.insert(0, sys.argv[1])
import pstf
sys.stdin.readline()  # all four start together
pstf.read_many(sys.argv[2:], jobs=1)
"""


def four_processes(args, docs):
    # Started and importing before the clock matters; each waits for its line on stdin.
    children = [
        subprocess.Popen([sys.executable, "-c", READ, str(args.build / "python"),
                          *map(str, docs[i::4])], stdin=subprocess.PIPE)
        for i in range(4)
    ]
    time.sleep(0.5)
    start = time.perf_counter()
    for child in children:
        child.stdin.write(b"go\n")
        child.stdin.flush()
    for child in children:
        child.stdin.close()
        if child.wait() != 0:
            raise SystemExit("a reading process failed")
    return time.perf_counter() - start


# The peak is the child's own VmHWM: getrusage's ru_maxrss would carry the parent's over the exec.
WALK = """
import collections, sys, time
sys.path.insert(0, sys.argv[1])
import pstf
start = time.perf_counter()
n = collections.Counter(name for name, _ in pstf.events(sys.argv[2]))
t = time.perf_counter() - start
hwm = [l.split()[1] for l in open("/proc/self/status") if l.startswith("VmHWM:")][0]
print(sum(n.values()), t, hwm)
"""


def walk(args, path):
    out = subprocess.run([sys.executable, "-c", WALK, str(args.build / "python"), str(path)],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), float(out[1]), int(out[2])


def bench_events(args, pstf, scratch):
    print("events: peak resident set of a process that counts every call by routine")
    for label, size in (("1 MiB", 1 << 20), ("1 GiB", 1 << 30)):
        path = make_document(scratch / f"events-{size}.pstf", size)
        calls, seconds, rss = walk(args, path)
        print(f"  {label:6} {path.stat().st_size} bytes  {calls} calls  {seconds:.1f} s"
              f"  peak RSS {rss / 1024:.1f} MiB")
        path.unlink()


def bench_small(args, pstf, scratch):
    import io

    doc = b'<begin_tag type="MAIL_SUBJECT">hello<end_tag>\n<p>body text</p>\n' * 20
    n = 2000
    print(f"small: {n} documents of {len(doc)} bytes")
    rows = [
        ("pstf.read, one by one", lambda: [pstf.read(doc) for _ in range(n)]),
        ("read_many, jobs=1", lambda: pstf.read_many([doc] * n, jobs=1)),
        ("read_many, jobs=4", lambda: pstf.read_many([doc] * n, jobs=4)),
        ("read_many of BytesIO, jobs=4",
         lambda: pstf.read_many([io.BytesIO(doc) for _ in range(n)], jobs=4)),
    ]
    for label, run in rows:
        t = best(args.repeat, run)
        print(f"  {label:30} {t * 1e3:.1f} ms  {t / n * 1e6:.1f} us per document")


def bench_iterate(args, pstf, scratch):
    doc = make_document(scratch / "66mb.pstf", 66 * 10**6)
    size = doc.stat().st_size

    def tool():
        with open(os.devnull, "wb") as null:
            subprocess.run([str(args.pstfdump), "--format", "events", str(doc)], stdout=null,
                           check=True)

    def walk(runs):
        n = 0
        for _ in pstf.events(doc, runs=runs):
            n += 1
        return n

    calls = walk(False)
    runs = walk(True)
    t_tool = best(args.repeat, tool)
    t_runs = best(args.repeat, lambda: walk(True))
    t_calls = best(args.repeat, lambda: walk(False))
    print(f"iterate: {size} bytes, {calls} output calls, {runs} events with runs")
    print(f"  pstfdump --format events      {t_tool:.2f} s")
    print(f"  pstf.events(runs=True)        {t_runs:.2f} s  ratio to the tool {t_runs / t_tool:.2f}")
    print(f"  pstf.events(), call by call   {t_calls:.2f} s  ratio to the tool {t_calls / t_tool:.2f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=pathlib.Path, default=ROOT / "build" / "bench")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--scratch", type=pathlib.Path, help="where the documents go")
    parser.add_argument("which", nargs="*",
                        default=["read", "threads", "events", "small", "iterate"])
    args = parser.parse_args()
    args.build = args.build.resolve()
    args.pstfdump = args.build / "bin" / "pstfdump"
    sys.path.insert(0, str(args.build / "python"))
    import pstf

    print(f"module {pstf.__file__}, filter {pstf.filter_info()['path']}")
    with tempfile.TemporaryDirectory(dir=args.scratch) as scratch:
        for which in args.which:
            benches = {"read": bench_read, "threads": bench_threads, "events": bench_events,
                       "small": bench_small, "iterate": bench_iterate}
            benches[which](args, pstf, pathlib.Path(scratch))


if __name__ == "__main__":
    main()
