#!/usr/bin/env python3
"""Checks that the filter's sources see nothing of the project beyond themselves and the public
header: the filter may depend on libc and the host's two libraries alone, so no header of the host
library, the stand-ins, the test kit or the tests may be within its reach.

Two ways in are checked:
  - the include directories of every compile command of a file under src/: each one inside the
    project lies in src/ or include/;
  - every #include of a file under src/: what it names is found in src/ or include/ (beside the
    including file, or from either root), or is no file of the project at all (a libc header).

Usage: check_filter_sources.py ROOT COMPILE_COMMANDS [--expect-problem REGEX]

With --expect-problem the check must find a problem matching REGEX: the guard against a check that
has stopped seeing what it is there for.
"""
import argparse
import json
import os
import re
import shlex
import sys

OWN_DIRS = ("src", "include")
INCLUDE_OPTIONS = ("-I", "-isystem", "-iquote", "-idirafter")
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
# Trees that hold no source of the project: build trees, and what version control keeps.
SKIPPED_DIRS = {"build", ".git"}


def inside(path, root):
    return os.path.commonpath([path, root]) == root


def relative(path, root):
    return os.path.relpath(path, root)


def include_dirs(words, directory):
    """The directories one compile command adds to the include search, made absolute."""
    dirs = []
    for i, word in enumerate(words):
        for option in INCLUDE_OPTIONS:
            if word == option and i + 1 < len(words):
                dirs.append(words[i + 1])
            elif word.startswith(option) and len(word) > len(option):
                value = word[len(option):]
                if not (option == "-I" and value.startswith("-")):
                    dirs.append(value)
    return [os.path.normpath(os.path.join(directory, d)) for d in dirs]


def compile_command_problems(root, commands_path):
    problems = []
    base = os.path.dirname(os.path.abspath(commands_path))
    with open(commands_path) as f:
        entries = json.load(f)
    own = [os.path.join(root, d) for d in OWN_DIRS]
    filter_entries = 0
    for entry in entries:
        directory = os.path.normpath(os.path.join(base, entry["directory"]))
        source = os.path.normpath(os.path.join(directory, entry["file"]))
        if not inside(source, os.path.join(root, "src")):
            continue
        filter_entries += 1
        words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        for d in include_dirs(words, directory):
            if inside(d, root) and not any(inside(d, o) for o in own):
                problems.append("%s is compiled with the include directory %s, outside %s" %
                                (relative(source, root), relative(d, root), " and ".join(OWN_DIRS)))
    if filter_entries == 0:
        problems.append("no compile command of a file under src/ in %s" % commands_path)
    return problems


def project_headers(root):
    """{path relative to some directory: [files]} for every header of the project outside the
    filter's own directories, so that an include that names one can be told from a libc header."""
    by_suffix = {}
    for d, subdirs, files in os.walk(root):
        subdirs[:] = [s for s in subdirs if s not in SKIPPED_DIRS]
        rel = relative(d, root)
        if rel.split(os.sep)[0] in OWN_DIRS:
            continue
        for name in files:
            path = os.path.join(d, name)
            parts = relative(path, root).split(os.sep)
            for i in range(len(parts)):
                by_suffix.setdefault("/".join(parts[i:]), []).append(path)
    return by_suffix


def include_problems(root):
    problems = []
    others = project_headers(root)
    own = [os.path.join(root, d) for d in OWN_DIRS]
    for d, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            path = os.path.join(d, name)
            with open(path, errors="replace") as f:
                lines = f.readlines()
            for number, line in enumerate(lines, 1):
                m = INCLUDE_LINE.match(line)
                if not m:
                    continue
                named = m.group(1)
                candidates = [os.path.join(d, named)] + [os.path.join(o, named) for o in own]
                if any(os.path.isfile(c) for c in candidates):
                    continue
                if named in others:
                    problems.append("%s:%d includes %s, which lies in %s" %
                                    (relative(path, root), number, named,
                                     relative(others[named][0], root)))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("root")
    parser.add_argument("compile_commands")
    parser.add_argument("--expect-problem")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    problems = compile_command_problems(root, args.compile_commands) + include_problems(root)
    if args.expect_problem is not None:
        if any(re.search(args.expect_problem, p) for p in problems):
            print("ok    the check reports: %s" % args.expect_problem)
            return 0
        print("FAIL  no problem matches %r; the check found: %s" % (args.expect_problem, problems))
        return 1
    for p in problems:
        print("FAIL  " + p)
    if not problems:
        print("ok    the filter's sources see only src/ and include/")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
