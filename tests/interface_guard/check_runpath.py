#!/usr/bin/env python3
"""Checks the run-time search paths (RUNPATH and RPATH) of every executable and shared library
under a directory.

The dynamic loader reads an empty element of a search path, and any element that is neither
absolute nor $ORIGIN-based, as relative to the current directory: a program started in a directory
that holds a library of the same name as one it needs would load that library. So no such element
may appear in anything built. Installed files may name no absolute directory either: a directory
of the build tree does not exist where they are installed, and might exist as someone else's.

Usage: check_runpath.py DIR...               the files in each build output DIR
       check_runpath.py --installed PREFIX     every file below an install PREFIX
"""
import os
import re
import subprocess
import sys


def elf_files(root, recursive):
    """The executables and shared libraries in `root` (and below it, when `recursive`)."""
    if recursive:
        paths = [os.path.join(d, name) for d, _, files in os.walk(root) for name in files]
    else:
        paths = [os.path.join(root, name) for name in os.listdir(root)]
    for path in paths:
        if os.path.islink(path) or not os.path.isfile(path) or path.endswith(".o"):
            continue
        with open(path, "rb") as f:
            if f.read(4) != b"\x7fELF":
                continue
        kind = subprocess.run(["readelf", "-hW", path], check=True, capture_output=True,
                              text=True).stdout
        if re.search(r"^\s*Type:\s+(EXEC|DYN)\b", kind, re.M):
            yield path


def search_paths(path):
    dynamic = subprocess.run(["readelf", "-dW", path], check=True, capture_output=True,
                             text=True).stdout
    return re.findall(r"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)


def problems(path, installed):
    found = []
    for tag, value in search_paths(path):
        for element in value.split(":"):
            if element == "":
                found.append("%s has an empty element (the current directory): [%s]" % (tag, value))
            elif not (element.startswith("$ORIGIN") or element.startswith("${ORIGIN}")):
                if not element.startswith("/"):
                    found.append("%s element %s is relative to the current directory" %
                                 (tag, element))
                elif installed:
                    found.append("%s element %s names a directory of the building machine" %
                                 (tag, element))
    return found


def main():
    args = sys.argv[1:]
    installed = "--installed" in args
    roots = [a for a in args if a != "--installed"]
    if not roots:
        sys.exit(__doc__)
    failures = 0
    checked = 0
    for root in roots:
        for path in sorted(elf_files(root, recursive=installed)):
            checked += 1
            shown = os.path.relpath(path, root)
            found = problems(path, installed)
            for p in found:
                print("FAIL  %s: %s" % (shown, p))
            if not found:
                paths = search_paths(path)
                print("ok    %s: %s" % (shown, ", ".join("%s [%s]" % p for p in paths) or "none"))
            failures += bool(found)
    if checked == 0:
        print("FAIL  no executable or shared library under %s" % " ".join(roots))
        return 1
    if failures:
        print("%d of %d file(s) have an unsafe search path" % (failures, checked))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
