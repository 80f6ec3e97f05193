#!/usr/bin/env python3
"""Checks of the built filter library as the dynamic loader sees it.

Each check is one function that takes the parsed arguments and returns a list of problems (empty
when the check holds); CHECKS maps the names that --check accepts to them. To add a check, write
its function and add it to CHECKS.
"""

import argparse
import re
import subprocess
import sys

EXPECTED_NEEDED = {"libc.so.6", "libtq_util.so", "libtq_core.so"}
EXPECTED_RPATH = "$ORIGIN"

# nm's letters for defined symbols, by kind.
FUNCTION_LETTERS = set("TtWi")
OBJECT_LETTERS = set("DdBbRrVGgSs")


def run(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def sanitizers(args):
    return {s for s in args.sanitize.split(",") if s}


def defined_symbols(args):
    """{name: (kind, size)} of the dynamic symbols the library defines."""
    symbols = {}
    for line in run(args.nm, "-D", "--defined-only", "-S", args.library).splitlines():
        fields = line.split()
        if len(fields) == 4:
            _, size, letter, name = fields
        elif len(fields) == 3:
            _, letter, name = fields
            size = "0"
        else:
            continue
        kind = ("function" if letter in FUNCTION_LETTERS else
                "object" if letter in OBJECT_LETTERS else "letter " + letter)
        symbols[name.split("@")[0]] = (kind, int(size, 16))
    return symbols


def undefined_symbols(args):
    names = []
    for line in run(args.nm, "-D", "--undefined-only", args.library).splitlines():
        fields = line.split()
        if fields:
            names.append(fields[-1].split("@")[0])
    return names


def dynamic_entries(args, tag):
    """The values of the dynamic section's entries of one tag, e.g. NEEDED."""
    values = []
    for line in run(args.readelf, "-d", "-W", args.library).splitlines():
        match = re.search(r"\((\w+)\)\s+.*\[(.*)\]", line)
        if match and match.group(1) == tag:
            values.append(match.group(2))
    return values


def read_golden(path):
    golden = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#")[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) not in (2, 3) or fields[1] not in ("function", "object"):
                raise SystemExit(f"{path}:{number}: expected 'name function' or 'name object size'")
            golden[fields[0]] = (fields[1], int(fields[2]) if len(fields) == 3 else None)
    return golden


def check_exports(args):
    """The defined dynamic symbols are exactly the golden list, each of its kind and size.

    AddressSanitizer pads every global with a redzone that the symbol's size includes, so in such
    a build a data object must be at least its golden size rather than exactly it."""
    golden = read_golden(args.golden)
    actual = defined_symbols(args)
    problems = [f"missing export {n}" for n in sorted(golden.keys() - actual.keys())]
    problems += [f"unexpected export {n}" for n in sorted(actual.keys() - golden.keys())]
    padded = "address" in sanitizers(args)
    for name in sorted(golden.keys() & actual.keys()):
        want_kind, want_size = golden[name]
        kind, size = actual[name]
        if kind != want_kind:
            problems.append(f"{name} is {kind}, expected {want_kind}")
        if want_size is not None:
            if padded and size < want_size:
                problems.append(f"{name} has {size} bytes, expected at least {want_size}")
            elif not padded and size != want_size:
                problems.append(f"{name} has {size} bytes, expected {want_size}")
    return problems


def check_needed(args):
    """NEEDED names exactly libc and the two host libraries.

    UndefinedBehaviorSanitizer's function-type checks refer to the C++ runtime's type-information
    classes, which bring libstdc++ in; that one entry is allowed in such a build."""
    needed = dynamic_entries(args, "NEEDED")
    allowed = set(EXPECTED_NEEDED)
    if "undefined" in sanitizers(args) or "function" in sanitizers(args):
        allowed.add("libstdc++.so.6")
    problems = [f"NEEDED {n} not expected" for n in needed if n not in allowed]
    problems += [f"NEEDED lacks {n}" for n in sorted(EXPECTED_NEEDED - set(needed))]
    if len(needed) != len(set(needed)):
        problems.append(f"NEEDED names a library twice: {needed}")
    return problems


def check_rpath(args):
    """RPATH (searched before LD_LIBRARY_PATH), not RUNPATH, is exactly $ORIGIN."""
    rpath = dynamic_entries(args, "RPATH")
    runpath = dynamic_entries(args, "RUNPATH")
    problems = []
    if rpath != [EXPECTED_RPATH]:
        problems.append(f"RPATH is {rpath}, expected ['{EXPECTED_RPATH}']")
    if runpath:
        problems.append(f"RUNPATH {runpath} present")
    return problems


# What sanitizer instrumentation imports under a C++ name: the vtables of the runtime's type
# information classes that UndefinedBehaviorSanitizer's type descriptors point at.
SANITIZER_CXX_IMPORT = re.compile(r"^_ZTVN10__cxxabiv1\d+__\w+_type_infoE$")


def check_no_cxx_imports(args):
    """No C++ runtime symbol (_Z* or __cxa_*) is imported; only a sanitizer's own are passed over."""
    instrumented = bool(sanitizers(args) & {"undefined", "function", "vptr"})
    problems = []
    for name in undefined_symbols(args):
        if not (name.startswith("_Z") or name.startswith("__cxa_")):
            continue
        if instrumented and SANITIZER_CXX_IMPORT.match(name):
            print(f"note: {name} passed over: imported by the sanitizer's instrumentation")
            continue
        problems.append(f"imports {name}")
    return problems


def check_self_bound(args):
    """No dynamic relocation names a symbol the library defines.

    The filter's own references (the entry table's addresses, SODummy, PSTFInit) are bound to its
    own definitions when it is linked. A relocation against one of its exports would be resolved
    by the loader in the global scope, where another library loaded earlier with the same names
    comes first."""
    defined = set(defined_symbols(args))
    problems = set()
    for line in run(args.readelf, "-r", "-W", args.library).splitlines():
        fields = line.split()
        if len(fields) >= 5 and fields[2].startswith("R_X86_64_"):
            name = fields[4].split("@")[0]
            if name in defined:
                problems.add(f"{fields[2]} against its own export {name}")
    return sorted(problems)


CHECKS = {
    "exports": check_exports,
    "needed": check_needed,
    "rpath": check_rpath,
    "no-cxx-imports": check_no_cxx_imports,
    "self-bound": check_self_bound,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--library", required=True)
    parser.add_argument("--golden", help="golden export list, for the exports check")
    parser.add_argument("--sanitize", default="", help="the sanitizers the build uses, comma-separated")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--check", action="append", choices=sorted(CHECKS),
                        help="run only this check (repeatable); all by default")
    parser.add_argument("--expect-problem", metavar="REGEX",
                        help="invert: succeed only if the one check run reports a problem that "
                             "matches REGEX (to show that the check catches a known fault)")
    args = parser.parse_args()

    if args.expect_problem:
        if not args.check or len(args.check) != 1:
            parser.error("--expect-problem needs exactly one --check")
        problems = CHECKS[args.check[0]](args)
        for p in problems:
            print(f"  {p}")
        wanted = re.compile(args.expect_problem)
        if any(wanted.search(p) for p in problems):
            print(f"ok: {args.check[0]} reports the fault /{args.expect_problem}/")
            return 0
        print(f"FAIL: {args.check[0]} does not report /{args.expect_problem}/")
        return 1

    failed = False
    for name in args.check or CHECKS:
        problems = CHECKS[name](args)
        print(f"{'FAIL' if problems else 'ok'}: {name}")
        for p in problems:
            print(f"  {p}")
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
