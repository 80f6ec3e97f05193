#!/usr/bin/env python3
"""Checks the hardening of a built binary: the filter library, or a program that reads documents.

On the file itself (readelf): position-independent (ET_DYN, no text relocations), full RELRO (a
GNU_RELRO segment and immediate binding), a stack that is not executable, the stack protector in
use (__stack_chk_fail imported), and each WRITABLE data object (the filter's PSTFInit and
VwPstfOverlayId, which a host may write) in writable .data outside the RELRO range.

Whether a unit was compiled with the strong stack protector shows only in its predefined macros,
so each unit behind the binary's OBJECTS (the object files of its target and of the static
libraries linked into it, as one ;-separated list) is run through its own compile command from
compile_commands.json with -E -dM. _FORTIFY_SOURCE leaves a trace in the binary only where a *_chk
variant is called, which need not happen (copies whose sizes the compiler can check statically
call none), so it is read the same way: in optimized builds glibc's resulting __USE_FORTIFY_LEVEL
must be 2 or more.

Usage: check_hardening.py BINARY COMPILE_COMMANDS OBJECTS OPTIMIZED(0|1) [WRITABLE...]
"""
import json
import os
import re
import shlex
import subprocess
import sys

failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def readelf(*args):
    return subprocess.run(["readelf", "-W", *args], check=True, capture_output=True,
                          text=True).stdout


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    lib, commands_path, objects, optimized = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    writable = sys.argv[5:]
    objects = {os.path.normpath(o) for o in objects.split(";") if o}

    header = readelf("-h", lib)
    check(re.search(r"^\s*Type:\s+DYN\b", header, re.M) is not None, "ELF type is ET_DYN")

    # Program headers: name, offset, vaddr, paddr, filesz, memsz, flags, align.
    segments = []
    for line in readelf("-l", lib).splitlines():
        m = re.match(r"\s*([A-Z_]+)\s+0x[0-9a-f]+\s+(0x[0-9a-f]+)\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+"
                     r"(0x[0-9a-f]+)\s+([RWE ]+?)\s+0x[0-9a-f]+$", line)
        if m:
            segments.append((m.group(1), int(m.group(2), 16), int(m.group(3), 16),
                             m.group(4).replace(" ", "")))
    relro = [s for s in segments if s[0] == "GNU_RELRO"]
    stack = [s for s in segments if s[0] == "GNU_STACK"]
    check(len(relro) == 1, "a GNU_RELRO segment")
    check(len(stack) == 1 and stack[0][3] == "RW",
          "GNU_STACK is RW, not executable (%s)" % (stack[0][3] if stack else "missing"))

    dynamic = readelf("-d", lib)
    tags = {}
    for line in dynamic.splitlines():
        m = re.match(r"\s*0x[0-9a-f]+\s+\((\w+)\)\s*(.*)$", line)
        if m:
            tags.setdefault(m.group(1), []).append(m.group(2))
    flags = " ".join(tags.get("FLAGS", []))
    flags_1 = " ".join(tags.get("FLAGS_1", []))
    check("BIND_NOW" in tags or re.search(r"\bBIND_NOW\b", flags) is not None,
          "immediate binding (BIND_NOW or FLAGS BIND_NOW)")
    check(re.search(r"\bNOW\b", flags_1) is not None, "FLAGS_1 has NOW")
    check("TEXTREL" not in tags and "TEXTREL" not in flags, "no text relocations")

    symbols = readelf("--dyn-syms", lib)
    imports = set()
    defined = {}
    for line in symbols.splitlines():
        parts = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(parts) >= 8 and re.fullmatch(r"\d+:", parts[0]):
            name = parts[7].split("@")[0]
            if parts[6] == "UND":
                imports.add(name)
            else:
                defined[name] = (int(parts[1], 16), int(parts[2]))
    check("__stack_chk_fail" in imports, "imports __stack_chk_fail (stack protector in use)")

    sections = []
    for line in readelf("-S", lib).splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+"
                     r"[0-9a-f]+\s+([A-Za-z]*)", line)
        if m:
            sections.append((m.group(1), int(m.group(2), 16), int(m.group(3), 16), m.group(4)))
    for name in writable:
        if name not in defined:
            check(False, "%s is defined" % name)
            continue
        address, size = defined[name]
        inside = [s for s in sections if s[1] <= address and address + size <= s[1] + s[2]]
        where = inside[0] if inside else ("none", 0, 0, "")
        check(where[0] == ".data" and "W" in where[3],
              "%s lies in writable .data (found in %s, flags %s)" % (name, where[0], where[3]))
        in_relro = any(r[1] <= address < r[1] + r[2] for r in relro)
        check(not in_relro, "%s lies outside the RELRO range" % name)

    with open(commands_path) as f:
        entries = [e for e in json.load(f) if object_of(e) in objects]
    check(len(entries) == len(objects),
          "a compile command for each of the %d object files (found %d)" % (len(objects),
                                                                          len(entries)))
    for e in entries:
        macros = predefined_macros(e)
        # -fstack-protector-strong defines __SSP_STRONG__, -fstack-protector-all __SSP_ALL__; the
        # plain -fstack-protector (__SSP__) guards only functions with character arrays.
        check("__SSP_STRONG__" in macros or "__SSP_ALL__" in macros,
              "%s compiles with -fstack-protector-strong" % e["file"])
        if optimized == "1":
            level = int(macros.get("__USE_FORTIFY_LEVEL", "0"))
            check(level >= 2, "%s compiles with __USE_FORTIFY_LEVEL %d" % (e["file"], level))
    if optimized != "1":
        print("--    _FORTIFY_SOURCE not checked: unoptimized build, where glibc ignores it")
    checked = sorted(s for s in imports if s.endswith("_chk") and s != "__stack_chk_fail")
    print("--    fortified calls in the binary: %s" % (", ".join(checked) or "none"))

    if failures:
        print("%d hardening check(s) failed" % len(failures))
        return 1
    return 0


def arguments(entry):
    return shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])


def object_of(entry):
    """The object file a compile command writes, as an absolute path."""
    if "output" in entry:
        out = entry["output"]
    else:
        args = arguments(entry)
        out = next((args[i + 1] for i, a in enumerate(args[:-1]) if a == "-o"), "")
    return os.path.normpath(os.path.join(entry["directory"], out))


def predefined_macros(entry):
    """Runs the unit's own compile command through the preprocessor only: {macro: value}."""
    args = arguments(entry)
    kept = []
    skip = False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-c", "-MD", "-MMD") or a.startswith("-o"):
            continue
        kept.append(a)
    out = subprocess.run(kept + ["-E", "-dM"], cwd=entry["directory"], check=True,
                         capture_output=True, text=True).stdout
    macros = {}
    for line in out.splitlines():
        m = re.match(r"#define (\w+) ?(.*)$", line)
        if m:
            macros[m.group(1)] = m.group(2)
    return macros


if __name__ == "__main__":
    sys.exit(main())
