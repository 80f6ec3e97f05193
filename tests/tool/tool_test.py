#!/usr/bin/env python3
"""Runs the built pstfdump as a user would and checks what it writes and how it exits.

Usage: tool_test.py CASE --tool PATH --source DIR --partial-filter PATH --work DIR [--bless]
       tool_test.py --list

Each CASE is one CTest test. Exit status 0: passed, 1: failed, 77: skipped (with the reason).
--bless rewrites the expected outputs from the tool's output, to be read and checked by hand.
"""

import argparse
import difflib
import json
import os
import random
import re
import shutil
import stat
import subprocess
import sys

EXAMPLES = ["short", "quarterly-review", "ferry-booking", "delivery-report"]

# Expected outputs: (name in expected/, example, extra arguments).
EXPECTED = {
    "expected_text": [(f"{e}.txt", e, []) for e in EXAMPLES],
    "expected_json": [(f"{e}.json", e, ["--format", "json"]) for e in EXAMPLES],
    "expected_events": [
        ("short.events.jsonl", "short", ["--format", "events"]),
        ("delivery-report.events.jsonl", "delivery-report", ["--format", "events"]),
    ],
    "expected_options": [
        ("short.chunked.txt", "short", ["--chunked"]),
        ("short.chunked.json", "short", ["--chunked", "--format", "json"]),
        ("short.chunked.events.jsonl", "short", ["--chunked", "--format", "events"]),
        ("quarterly-review.no-text.txt", "quarterly-review", ["--no-text"]),
        ("ferry-booking.no-text.jsonl", "ferry-booking", ["--no-text", "--format", "jsonl"]),
    ],
}

FFFD = "\ufffd"


def note_line(offset, message):
    """A note line of the text format."""
    return f"\\ {offset}: {message}\n"


def lone_note(offset, code):
    return note_line(offset, f"a lone surrogate U+{code}, which no character is: shown as U+FFFD")

# Text format, worked out by hand from the markup rules: (what, input bytes, standard output).
TEXT_RENDERING = [
    ("surrogate pair joined", b"a\xed\xa0\x80\xed\xb0\x80b\n", "a\U00010000b\n"),
    ("lone high surrogate", b"\xed\xa0\x80c\n", FFFD + "c\n" + lone_note(0, "D800")),
    ("lone low surrogate", b"\xed\xb0\x80\n", FFFD + "\n" + lone_note(0, "DC00")),
    ("high surrogate last", b"x\xed\xa0\x80", "x" + FFFD + "\n\\ no line end\n" + lone_note(1, "D800")),
    ("pair split by a break", b"\xed\xa0\x80\n\xed\xb0\x80\n",
     FFFD + "\n" + lone_note(0, "D800") + FFFD + "\n" + lone_note(4, "DC00")),
    ("pair split by a field mark",
     b'\xed\xa0\x80<begin_tag type="MAIL_TO">\xed\xb0\x80<end_tag>\n',
     FFFD + "[MAIL_TO: " + FFFD + "]\n" + lone_note(0, "D800") + lone_note(29, "DC00")),
    ("brackets and backslash escaped", b"[x] \\ y\n", "\\[x\\] \\\\ y\n"),
    ("a text line that looks like a note", b"\\ no line end\n", "\\\\ no line end\n"),
    ("control characters", b"&\n&\t\x01\x7f\xc2\x85\n",
     "\\x0A\\x09\\x01\\x7F\\x85\n" + note_line(0, '"&\\x0A" is not an entity: the & is dropped')
     + note_line(2, '"&\\x09" is not an entity: the & is dropped')),
    ("CR LF is two line ends", b"a\r\nb\n", "a\n\nb\n"),
    ("tab gives nothing", b"a\tb\n", "ab\n"),
    ("entities", b"&lt;&gt;&amp;&apos;&quot;\n", "<>&'\"\n"),
    ("2- and 3-byte characters", b"\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\n", "\u00e9\u20ac\u4e2d\n"),
    ("4-byte character dropped", b"\xf0\x9f\x98\x80ok\n",
     "ok\n" + note_line(0, "four-byte UTF-8 sequence: its character, above U+FFFF, is dropped")),
    ("byte-order mark kept", b"\xef\xbb\xbfhi\n",
     "\ufeffhi\n" + note_line(0, "byte-order mark at the start: sent as the character U+FEFF")),
    ("unknown type: its text as text, and a note",
     b'<begin_tag type="MAIL_NOPE">v<end_tag>\n',
     'v\n\\ 0: field type "MAIL_NOPE" is not known to the filter: no field opens, its text '
     'reads as text outside fields\n'),
    ("bidirectional controls escaped",
     "a\u202ab\u202ec\u2066d\u2069e\u200ff\n".encode(), "a\\u202Ab\\u202Ec\\u2066d\\u2069e\u200ff\n"),
    ("stray end: no lone bracket", b"a<end_tag>b\n", "ab\n\\ 1: end_tag with no field open\n"),
    ("type name with its trailing space",
     b'<begin_tag type="MAIL_INTERNET_ARTICLE_NUMBER ">7<end_tag>\n',
     "[MAIL_INTERNET_ARTICLE_NUMBER : 7]\n"),
    ("last type in the table", b'<begin_tag type="MAIL_PROFILE_CONNECT_FLAGS">0<end_tag>\n',
     "[MAIL_PROFILE_CONNECT_FLAGS: 0]\n"),
    ("paragraphs", b"<p>One</p><p>Two</p>", "One\nTwo\n"),
    ("empty file", b"", ""),
    ("field across a line end", b'<begin_tag type="MAIL_CC">a\nb<end_tag>\n', "[MAIL_CC: a\nb]\n"),
    ("two begins, one end",
     b'<begin_tag type="MAIL_TO">a<begin_tag type="MAIL_CC">b<end_tag>\n',
     "[MAIL_TO: a[MAIL_CC: b]\n"
     + note_line(27, "a field (MAIL_CC) begins while field 0 (MAIL_TO) is open: that one ends here")),
    ("field in running text", b'Dear <begin_tag type="MAIL_TO">Ann<end_tag>,\n',
     "Dear [MAIL_TO: Ann],\n"),
]

# The same for --chunked and --no-text: (what, arguments, input bytes, standard output).
TEXT_OPTIONS = [
    ("chunked reads end after each break", ["--chunked"], b"AB\r\nC",
     "AB\n\\ read 1 returned 1, saved pos 3 fieldNo 0\n"
     "\n\\ read 2 returned 1, saved pos 4 fieldNo 0\n"
     "C\n\\ no line end\n\\ read 3 returned 1, saved pos 5 fieldNo 0\n"),
    ("no text keeps tag breaks and marks", ["--no-text"],
     b'<p>x</p>\ny\n<begin_tag type="MAIL_TO">Ann<end_tag>&amp;\xc3\xa9',
     "\n[MAIL_TO: ]\n\\ no line end\n"),
]

# JSON format by hand: (what, arguments, input bytes, expected fields, body, counts).
JSON_RENDERING = [
    ("field then paragraph", [], b'<begin_tag type="MAIL_TO">Ann<end_tag>\n<p>Hi</p>',
     [{"number": 0, "type": "MAIL_TO", "leadCode": 0x1366A, "markCode": 0x1366A, "offset": 0,
       "text": "Ann", "closed": True}],
     ["Hi"],
     {"characters": 5, "breaks": 2, "fields": 1, "fieldEnds": 1, "reads": 1, "notes": 0}),
    ("stray end and a field left open", [],
     b'<begin_tag type="MAIL_PRIORITY">1<end_tag><end_tag><begin_tag type="MAIL_SUBJECT">open',
     [{"number": 0, "type": "MAIL_PRIORITY", "leadCode": 0x14E8D, "markCode": 0x136A9,
       "offset": 0, "text": "1", "closed": True},
      {"number": 2, "type": "MAIL_SUBJECT", "leadCode": 0x1366D, "markCode": 0x1366D,
       "offset": 51, "text": "open", "closed": False}],
     [],
     {"characters": 5, "breaks": 0, "fields": 2, "fieldEnds": 2, "reads": 1, "notes": 2}),
    ("shared markCode told apart by leadCode", [],
     b'<begin_tag type="MAIL_SENT_REPRESENTING_EMAIL_ADDRESS">a<end_tag>'
     b'<begin_tag type="MAIL_SENDER_EMAIL_ADDRESS">b<end_tag>',
     [{"number": 0, "type": "MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "leadCode": 0x14EB3,
       "markCode": 0x136A5, "offset": 0, "text": "a", "closed": True},
      {"number": 1, "type": "MAIL_SENDER_EMAIL_ADDRESS", "leadCode": 0x14EAE,
       "markCode": 0x136A5, "offset": 65, "text": "b", "closed": True}],
     [],
     {"characters": 2, "breaks": 0, "fields": 2, "fieldEnds": 2, "reads": 1, "notes": 0}),
    # CR and LF are a line end each: the paragraphs between them hold no text and are left out.
    ("empty paragraphs left out", [], b"a\r\n\r\nb", [], ["a", "b"],
     {"characters": 2, "breaks": 4, "fields": 0, "fieldEnds": 0, "reads": 1, "notes": 0}),
    ("text around a field is body, a break in it is field text", [],
     b'Dear <begin_tag type="MAIL_TO">A\nB<end_tag>, hi\nbye', [
         {"number": 0, "type": "MAIL_TO", "leadCode": 0x1366A, "markCode": 0x1366A,
          "offset": 5, "text": "A\nB", "closed": True}],
     ["Dear , hi", "bye"],
     {"characters": 14, "breaks": 2, "fields": 1, "fieldEnds": 1, "reads": 1, "notes": 0}),
    ("surrogate pair", [], b"\xed\xa0\x80\xed\xb0\x80", [], ["\U00010000"],
     {"characters": 2, "breaks": 0, "fields": 0, "fieldEnds": 0, "reads": 1, "notes": 0}),
    ("text output off", ["--no-text"], b"<p>x</p>\ny", [], [],
     {"characters": 0, "breaks": 1, "fields": 0, "fieldEnds": 0, "reads": 1, "notes": 0}),
    ("chunked", ["--chunked"], b"a\nb\n", [], ["a", "b"],
     {"characters": 2, "breaks": 2, "fields": 0, "fieldEnds": 0, "reads": 3, "notes": 0}),
]

USER = ["0x123456789abcdef", "0xfedcba9876543210"]

# Events by hand: (what, arguments, input bytes, expected lines after the file line).
EVENTS_RENDERING = [
    ("one read", [], b"AB\r\nC", [
        {"routine": "SO_SECTIONSTART", "id": 18, "args": [0, 0, 0]},
        {"routine": "SO_STREAMCODE", "id": 90, "args": [0x14B00000]},
        {"routine": "SO_READSTART", "id": 88, "args": [1, 0]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x41]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x42]},
        {"routine": "SO_BREAK", "id": 5, "args": [1, 0]},
        {"routine": "SO_BREAK", "id": 5, "args": [1, 0]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x43]},
        {"routine": "SO_BREAK", "id": 5, "args": [2, 0]},
        {"entry": "VwStreamRead", "read": 1, "result": 0,
         "saved": {"pos": 5, "tagPos": 0, "flags": 1, "tagTable": 0, "fieldNo": 0}},
    ]),
    ("three reads", ["--chunked"], b"AB\r\nC", [
        {"routine": "SO_SECTIONSTART", "id": 18, "args": [0, 0, 0]},
        {"routine": "SO_STREAMCODE", "id": 90, "args": [0x14B00000]},
        {"routine": "SO_READSTART", "id": 88, "args": [1, 0]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x41]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x42]},
        {"routine": "SO_BREAK", "id": 5, "args": [1, 0]},
        {"entry": "VwStreamRead", "read": 1, "result": 1,
         "saved": {"pos": 3, "tagPos": 0, "flags": 1, "tagTable": 0, "fieldNo": 0}},
        {"routine": "SO_READSTART", "id": 88, "args": [1, 0]},
        {"routine": "SO_BREAK", "id": 5, "args": [1, 0]},
        {"entry": "VwStreamRead", "read": 2, "result": 1,
         "saved": {"pos": 4, "tagPos": 0, "flags": 1, "tagTable": 0, "fieldNo": 0}},
        {"routine": "SO_READSTART", "id": 88, "args": [1, 0]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x43]},
        {"routine": "SO_BREAK", "id": 5, "args": [2, 0]},
        {"entry": "VwStreamRead", "read": 3, "result": 1,
         "saved": {"pos": 5, "tagPos": 0, "flags": 1, "tagTable": 0, "fieldNo": 0}},
    ]),
    ("field marks", [], b'<begin_tag type="MAIL_PRIORITY">5<end_tag>', [
        {"routine": "SO_SECTIONSTART", "id": 18, "args": [0, 0, 0]},
        {"routine": "SO_STREAMCODE", "id": 90, "args": [0x14B00000]},
        {"routine": "SO_READSTART", "id": 88, "args": [1, 0]},
        {"routine": "SO_LEADCODE", "id": 97, "args": [0x14E8D]},
        {"routine": "SO_LEADMARK", "id": 2, "args": [1]},
        {"routine": "SO_FIELDBEGIN", "id": 49, "args": [0x290004, 0, 0x136A9]},
        {"routine": "SO_CHAR", "id": 1, "args": [0x35]},
        {"routine": "SO_FIELDEND", "id": 50, "args": [0x290004, 0]},
        {"routine": "SO_BREAK", "id": 5, "args": [2, 0]},
        {"entry": "VwStreamRead", "read": 1, "result": 0,
         "saved": {"pos": 42, "tagPos": 41, "flags": 1, "tagTable": 0, "fieldNo": 1}},
    ]),
]


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


class Run:
    def __init__(self, proc):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr

    def text(self):
        return self.out.decode("utf-8")  # strict: fails on invalid UTF-8

    def errtext(self):
        return self.err.decode("utf-8")


class Env:
    def __init__(self, a):
        self.tool = os.path.abspath(a.tool)
        self.source = os.path.abspath(a.source)
        self.partial = os.path.abspath(a.partial_filter)
        self.work = os.path.abspath(a.work)
        self.bless = a.bless
        self.expected = os.path.join(self.source, "tests", "tool", "expected")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def run(self, args, stdin=b"", cwd=None):
        proc = subprocess.run([self.tool] + args, input=stdin, capture_output=True,
                              cwd=cwd or self.source, timeout=240)
        return Run(proc)

    def run_bytes(self, data, args):
        return self.run(args + ["-"], stdin=data)

    def write(self, name, data):
        path = os.path.join(self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path


def check(condition, message):
    if not condition:
        raise Failed(message)


def check_ok(run, what):
    check(run.code == 0, f"{what}: exit {run.code}, stderr: {run.err.decode(errors='replace')}")
    check(run.err == b"", f"{what}: unexpected stderr: {run.err.decode(errors='replace')}")


def lines_of(text, keepends=False):
    """The lines of the tool's output, split at "\n" alone: str.splitlines would also split at
    U+2028, U+0085 and others, which the output may hold inside a JSON string or a text line."""
    if text == "":
        return []
    check(text.endswith("\n"), f"output does not end with a line end: {text[-80:]!r}")
    parts = text[:-1].split("\n")
    return [p + "\n" for p in parts] if keepends else parts


def diff(expected, actual, name):
    lines = difflib.unified_diff(expected.split("\n"), actual.split("\n"),
                                 "expected/" + name, "pstfdump", n=1, lineterm="")
    return "\n".join(list(lines)[:60])


def json_stream(text):
    """Every JSON value in `text`, which holds values one after another."""
    decoder = json.JSONDecoder()
    values, i = [], 0
    while True:
        while i < len(text) and text[i] in " \t\r\n":
            i += 1
        if i == len(text):
            return values
        value, i = decoder.raw_decode(text, i)
        values.append(value)


def strings_are_utf8(value):
    """JSON strings may still hold lone surrogates through \\u escapes: none is allowed."""
    if isinstance(value, str):
        value.encode("utf-8")
    elif isinstance(value, list):
        for v in value:
            strings_are_utf8(v)
    elif isinstance(value, dict):
        for k, v in value.items():
            strings_are_utf8(k)
            strings_are_utf8(v)


# ------------------------------------------------------------------------------------------------
# Cases


def case_expected(env, name):
    failures = []
    for expected_name, example, args in EXPECTED[name]:
        run = env.run(args + [f"examples/{example}.pstf"])
        check_ok(run, f"{expected_name}")
        actual = run.text()
        path = os.path.join(env.expected, expected_name)
        if env.bless:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(actual)
            continue
        with open(path, encoding="utf-8", newline="") as f:
            expected = f.read()
        if actual != expected:
            failures.append(diff(expected, actual, expected_name))
    check(not failures, "output differs from the expected:\n" + "\n".join(failures))


def case_rendering(env):
    failures = []
    for what, data, expected in TEXT_RENDERING:
        run = env.run_bytes(data, [])
        check_ok(run, what)
        if run.text() != expected:
            failures.append(f"text, {what}: expected {expected!r}, got {run.text()!r}")
    for what, args, data, expected in TEXT_OPTIONS:
        run = env.run_bytes(data, args)
        check_ok(run, what)
        if run.text() != expected:
            failures.append(f"text, {what}: expected {expected!r}, got {run.text()!r}")
    for what, args, data, fields, paragraphs, counts in JSON_RENDERING:
        run = env.run_bytes(data, args + ["--format", "json"])
        check_ok(run, what)
        doc = json.loads(run.text())
        got = (doc["fields"], doc["body"], doc["counts"])
        if got != (fields, paragraphs, counts):
            failures.append(f"json, {what}: expected {(fields, paragraphs, counts)}, got {got}")
        if len(doc["notes"]) != counts["notes"] or "reads" in doc or "hostFile" in doc:
            failures.append(f"json, {what}: notes {doc['notes']}, keys {list(doc)}")
        if doc["file"] != "-" or doc["bytes"] != len(data):
            failures.append(f"json, {what}: file {doc['file']!r}, bytes {doc['bytes']}")
    for what, args, data, lines in EVENTS_RENDERING:
        run = env.run_bytes(data, args + ["--format", "events"])
        check_ok(run, what)
        got = [json.loads(line) for line in lines_of(run.text())]
        # Read from a pipe, whose size is not known before the end.
        want = [{"file": "-", "bytes": None}]
        calls = 0
        for line in lines:
            if "routine" in line:
                line = {"call": calls, **line, "user": USER}
                calls += 1
            want.append(line)
        if got != want:
            failures.append(f"events, {what}:\n expected {want}\n got      {got}")
    check(not failures, "\n".join(failures))


def case_errors(env):
    short = env.run(["examples/short.pstf"])
    check_ok(short, "short.pstf alone")
    cases = [
        # (arguments, exit, standard error, standard output)
        (["missing.pstf"], 1, "pstfdump: missing.pstf: cannot open: No such file or directory\n",
         b""),
        (["examples"], 1, "pstfdump: examples: is a directory\n", b""),
        (["missing.pstf", "examples/short.pstf", "examples"], 1,
         "pstfdump: missing.pstf: cannot open: No such file or directory\n"
         "pstfdump: examples: is a directory\n",
         b"\\ file examples/short.pstf\n" + short.out),
        (["--jobs", "3", "gone-1.pstf", "examples/short.pstf", "gone-2.pstf"], 1,
         "pstfdump: gone-1.pstf: cannot open: No such file or directory\n"
         "pstfdump: gone-2.pstf: cannot open: No such file or directory\n",
         b"\\ file examples/short.pstf\n" + short.out),
        # A name with a line end or a terminal escape still gives one plain line.
        (["gone\nsecond line.pstf", "\x1b[2Jgone\u0085.pstf"], 1,
         "pstfdump: gone\\x0Asecond line.pstf: cannot open: No such file or directory\n"
         "pstfdump: \\x1B[2Jgone\\u0085.pstf: cannot open: No such file or directory\n", b""),
        # Two names that differ must not print alike: a backslash is escaped too, and a byte that
        # is not UTF-8 is written apart from the character it would be taken for.
        (["gone\\x0A.pstf", "gone\\u0085.pstf"], 1,
         "pstfdump: gone\\\\x0A.pstf: cannot open: No such file or directory\n"
         "pstfdump: gone\\\\u0085.pstf: cannot open: No such file or directory\n", b""),
    ]
    odd = env.write("odd\nname.pstf", b"x\n")
    cases += [
        ([odd, "examples/short.pstf"], 0, "",
         b"\\ file " + odd.replace("\n", "\\x0A").encode() + b"\nx\n"
         b"\\ file examples/short.pstf\n" + short.out),
    ]
    for args, code, err, out in cases:
        run = env.run(args)
        check(run.code == code, f"{args}: exit {run.code}, expected {code}")
        check(run.errtext() == err, f"{args}: stderr {run.errtext()!r}, expected {err!r}")
        check(run.out == out, f"{args}: stdout {run.out!r}, expected {out!r}")

    # The JSON formats keep one object per argument, failures included.
    for fmt in ("jsonl", "json"):
        run = env.run(["--format", fmt, "missing.pstf", "examples/short.pstf", "examples"])
        check(run.code == 1, f"{fmt} with failures: exit {run.code}")
        docs = json_stream(run.text())
        check([d["file"] for d in docs] == ["missing.pstf", "examples/short.pstf", "examples"],
              f"{fmt}: objects {docs}")
        check(docs[0] == {"file": "missing.pstf",
                          "error": "cannot open: No such file or directory"}, f"{docs[0]}")
        check(docs[2] == {"file": "examples", "error": "is a directory"}, f"{docs[2]}")
        check(docs[1]["counts"]["fields"] == 2, f"{docs[1]}")
    run = env.run(["--format", "events", "missing.pstf"])
    check(run.code == 1 and json.loads(run.text()) ==
          {"file": "missing.pstf", "error": "cannot open: No such file or directory"},
          f"events failure object: {run.out!r}")


def case_unreadable_permission(env):
    path = env.write("locked.pstf", b"secret\n")
    os.chmod(path, 0)
    try:
        with open(path, "rb"):
            readable = True
    except PermissionError:
        readable = False
    as_user = None
    if readable and os.geteuid() == 0:
        # Root reads any file: run the tool as an unprivileged user instead, when that user can
        # reach the tool, its filter and the examples.
        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)
        probe = subprocess.run([env.tool, "examples/short.pstf"], capture_output=True,
                               cwd=env.source, preexec_fn=as_nobody, timeout=60)
        if probe.returncode == 0:
            as_user = as_nobody
            readable = False
    if readable:
        raise Skipped("file permissions do not stop this user from reading a mode 000 file; "
                      "tool.read_error covers a file that cannot be read")
    proc = subprocess.run([env.tool, path, "examples/short.pstf"], capture_output=True,
                          cwd=env.source, preexec_fn=as_user, timeout=60)
    run = Run(proc)
    check(run.code == 1, f"exit {run.code}")
    check(run.errtext() == f"pstfdump: {path}: cannot open: Permission denied\n",
          f"stderr {run.errtext()!r}")
    check(b"Hello all," in run.out, "the readable file after it was not shown")


def case_read_error(env):
    # Opens for anyone, but reading at offset 0 (unmapped memory) fails with EIO.
    run = env.run(["/proc/self/mem", "examples/short.pstf"])
    check(run.code == 1, f"exit {run.code}")
    check(run.errtext() == "pstfdump: /proc/self/mem: read failed: Input/output error\n",
          f"stderr {run.errtext()!r}")
    check(b"Hello all," in run.out, "the readable file after it was not shown")
    run = env.run(["--format", "jsonl", "/proc/self/mem"])
    check(json.loads(run.text()) == {"file": "/proc/self/mem",
                                     "error": "read failed: Input/output error"}, run.out)


def case_bad_filter(env):
    partial_copy = os.path.join(env.work, "libtq_partial_filter.so")
    shutil.copy(env.partial, partial_copy)
    cases = [
        # (arguments, working directory, pattern for the one line on stderr)
        (["--filter", "no/such/libnone.so", "examples/short.pstf"], None,
         r"pstfdump: no/such/libnone\.so: cannot load filter: .*No such file or directory"),
        (["--filter", "examples/short.pstf", "examples/short.pstf"], None,
         r"pstfdump: examples/short\.pstf: cannot load filter: .*"),
        (["--filter", env.partial, "examples/short.pstf"], None,
         re.escape(f"pstfdump: {env.partial}: filter lacks export VwLocalUp")),
        (["--version", "--filter", env.partial], None,
         re.escape(f"pstfdump: {env.partial}: filter lacks export VwLocalUp")),
        # A name without a slash is a file in the working directory, not a loader search.
        (["--filter", "libtq_partial_filter.so", os.path.join(env.source, "examples/short.pstf")],
         env.work, re.escape("pstfdump: ./libtq_partial_filter.so: filter lacks export VwLocalUp")),
    ]
    for args, cwd, pattern in cases:
        run = env.run(args, cwd=cwd)
        check(run.code == 1, f"{args}: exit {run.code}")
        check(run.out == b"", f"{args}: stdout {run.out!r}")
        err = run.errtext()
        check(err.count("\n") == 1 and re.fullmatch(pattern, err.rstrip("\n")),
              f"{args}: stderr {err!r} does not match {pattern!r}")
    # The real filter named explicitly gives what the default gives.
    real = os.path.join(os.path.dirname(env.tool), "..", "lib", "libtq_pstf.so")
    named = env.run(["--filter", real, "examples/short.pstf"])
    default = env.run(["examples/short.pstf"])
    check_ok(named, "--filter with the real filter")
    check(named.out == default.out, "--filter with the real filter differs from the default")


def case_usage(env):
    cases = [
        [],
        ["--jobs", "0", "examples/short.pstf"],
        ["--jobs", "many", "examples/short.pstf"],
        ["--format", "xml", "examples/short.pstf"],
        ["--bogus", "examples/short.pstf"],
        ["--buffer-kb", "-1", "examples/short.pstf"],
        ["--buffer-kb", "4294967296", "examples/short.pstf"],
        ["--buffer-kb", "lots", "examples/short.pstf"],
        ["--filter"],
        # A flag takes no value: "--no-text=false" must not quietly mean the opposite of its name.
        ["--chunked=yes", "examples/short.pstf"],
        ["--chunked=no", "examples/short.pstf"],
        ["--no-text=false", "examples/short.pstf"],
        ["--version=0"],
        ["--jobs", "2", "--jobs=1025", "examples/short.pstf"],
        ["-", "examples/short.pstf", "-"],
    ]
    cases += [
        ["-0", "examples/short.pstf"],
        ["--files-from", "-", "-"],
        ["-j"],
    ]
    for args in cases:
        run = env.run(args)
        check(run.code == 2, f"{args}: exit {run.code}, expected 2")
        check(run.out == b"", f"{args}: stdout {run.out!r}")
        err = run.errtext()
        check(err.startswith("pstfdump: ") and err.endswith("Run pstfdump --help for usage.\n"),
              f"{args}: stderr {err!r}")
    # The first line says in plain words what is wrong.
    worded = [
        (["--chunked=yes", "x"], "pstfdump: --chunked takes no value"),
        (["--bogus", "x"], "pstfdump: unknown option --bogus"),
        (["-x", "x"], "pstfdump: unknown option -x"),
        (["--filter"], "pstfdump: --filter needs a value (PATH)"),
        (["--jobs", "0", "x"], 'pstfdump: --jobs takes a number from 1 to 1024, not "0"'),
        (["--format", "xml", "x"], 'pstfdump: --format takes text, json, jsonl, events, eml, mbox or csv, not "xml"'),
        ([], "pstfdump: no FILE given"),
    ]
    for args, first in worded:
        err = env.run(args).errtext()
        check(err.split("\n")[0] == first, f"{args}: stderr {err!r}, expected {first!r}")


def case_help(env):
    for flag in ("--help", "-h"):
        run = env.run([flag])
        check_ok(run, flag)
        text = run.text()
        for needed in ("Usage: pstfdump [OPTIONS] FILE...", "--filter", "--format", "--buffer-kb",
                       "--chunked", "--no-text", "--jobs", "--version", "--check", "--reads",
                       "--files-from", "-0 ", "-r ", "--quiet", "Examples:",
                       "pstfdump examples/short.pstf", "Exit status", "  3  "):
            check(needed in text, f"{flag}: no {needed!r} in the help")
    # Every example the help gives runs as shown; files it only stands for are the bundled ones.
    import glob
    import shlex
    examples = text.split("Examples:\n", 1)[1].split("\n\n", 1)[0]
    stand_ins = {"message.pstf": ["examples/short.pstf"],
                 "mail/*.pstf": sorted(glob.glob("examples/*.pstf", root_dir=env.source))}
    ran = []
    for line in lines_of(examples + "\n"):
        words = shlex.split(line.split("|")[-1].split(">")[0])
        check(words and words[0] == "pstfdump", f"help example {line!r}")
        args = []
        for w in words[1:]:
            if w in stand_ins:
                args += stand_ins[w]
            elif "*" in w:
                args += sorted(glob.glob(w, root_dir=env.source))
            else:
                args.append(w)
        stdin = b""
        if "|" in line:  # what feeds the tool, with the bundled files for those it stands for
            feed = line.split("|")[0].replace("message.pstf", "examples/short.pstf")
            feed = feed.replace("find mail", "find examples")
            stdin = subprocess.run(feed, shell=True, cwd=env.source, capture_output=True,
                                   check=True).stdout
        if "-o" in args:  # writes into the directory after -o, here one in the scratch directory
            out_dir = os.path.join(env.work, args[args.index("-o") + 1])
            args[args.index("-o") + 1] = out_dir
        run = env.run(args, stdin=stdin)
        if "--check" in args:  # the bundled documents have notes: exit status 3 says so
            check(run.code == 3 and run.err == b"", f"help example {line.strip()!r}: "
                  f"exit {run.code}, stderr {run.err!r}")
        else:
            check_ok(run, f"help example {line.strip()!r}")
        if "-o" in args:
            check(os.listdir(out_dir), f"help example {line.strip()!r} wrote nothing")
        else:
            check(run.out, f"help example {line.strip()!r} wrote nothing")
        ran.append(line)
    check(ran, f"no examples in the help: {text!r}")


def case_version(env):
    with open(os.path.join(env.source, "CMakeLists.txt")) as f:
        project_version = re.search(r"project\(\w+ VERSION ([\d.]+)", f.read()).group(1)
    run = env.run(["--version"])
    check_ok(run, "--version")
    lines = lines_of(run.text())
    patterns = [
        re.escape(f"pstfdump {project_version}"),
        r"filter: .*/libtq_pstf\.so",
        re.escape("version marker: QLT_VER=8.5.4.7.1808200001"),
        r"built: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4} "
        r"([01]\d|2[0-3]):[0-5]\d:[0-5]\d",
        re.escape("format: 1301 xPST Fields File"),
    ]
    check(len(lines) == len(patterns), f"--version lines: {lines}")
    for line, pattern in zip(lines, patterns):
        check(re.fullmatch(pattern, line), f"--version line {line!r} does not match {pattern!r}")
    # With files, the report comes first and the files are read as usual.
    run = env.run(["-V", "examples/short.pstf"])
    check_ok(run, "-V with a file")
    check(run.text() == "\n".join(lines) + "\n" + env.run(["examples/short.pstf"]).text(),
          f"-V with a file: {run.text()!r}")


def case_stdin(env):
    for fmt in ("text", "json", "events"):
        for example in EXAMPLES:
            path = f"examples/{example}.pstf"
            with open(os.path.join(env.source, path), "rb") as f:
                data = f.read()
            from_file = env.run(["--format", fmt, path])
            from_pipe = env.run(["--format", fmt, "-"], stdin=data)
            check_ok(from_pipe, f"{fmt} {example} from standard input")
            a, b = from_file.text(), from_pipe.text()
            if fmt != "text":
                a = a.replace(json.dumps(path), '"-"', 1)
            # A pipe's size is known only at its end, after the events' first line.
            a = a.replace(f'"bytes":{len(data)}}}', '"bytes":null}', 1) if fmt == "events" else a
            check(a == b, f"{fmt} {example}: standard input differs from the file")
            # Standard input that is a file is read in place, its size known.
            with open(os.path.join(env.source, path), "rb") as f:
                redirected = subprocess.run([env.tool, "--format", fmt, "-"], stdin=f,
                                            capture_output=True, cwd=env.source, timeout=60)
            c = from_file.text()
            if fmt != "text":
                c = c.replace(json.dumps(path), '"-"', 1)
            check(redirected.stdout.decode() == c,
                  f"{fmt} {example}: standard input from a file differs from the file")


def many_files(env):
    """Examples, copies and generated documents of varied size, with failures among them."""
    rng = random.Random(4711)
    names = []
    for i, example in enumerate(EXAMPLES * 3):
        src = os.path.join(env.source, "examples", f"{example}.pstf")
        with open(src, "rb") as f:
            names.append(env.write(f"many/{i:02d}-{example}.pstf", f.read()))
    pieces = [b'<begin_tag type="MAIL_TO">', b'<begin_tag type="MAIL_SUBJECT">', b"<end_tag>",
              b"<p>", b"</p>", b"\r\n", b"\n", "Grüße €".encode(), b"&amp;", b"plain words ",
              b'<begin_tag type="MAIL_X">']
    for i in range(24):
        # Sizes far apart, so that with several jobs the files finish out of argument order.
        count = rng.choice([0, 1, 10, 100, 800, 3000])
        data = b"".join(rng.choice(pieces) for _ in range(count))
        names.append(env.write(f"many/gen-{i:02d}.pstf", data))
    names.insert(7, os.path.join(env.work, "many", "not-there.pstf"))
    names.insert(20, os.path.join(env.work, "many"))
    return names


def case_jobs(env):
    names = many_files(env)
    for fmt in ("text", "jsonl", "events"):
        base = env.run(["--format", fmt, "--jobs", "1"] + names)
        check(base.code == 1, f"{fmt}: exit {base.code} (two arguments cannot be read)")
        check(base.errtext().count("\n") == 2, f"{fmt}: stderr {base.errtext()!r}")
        for jobs in ("4", "16"):
            par = env.run(["--format", fmt, "--jobs", jobs] + names)
            check(par.code == base.code, f"{fmt} --jobs {jobs}: exit {par.code}")
            check(par.err == base.err, f"{fmt} --jobs {jobs}: stderr differs")
            check(par.out == base.out, f"{fmt} --jobs {jobs}: stdout differs from --jobs 1")
        if fmt == "jsonl":
            docs = [json.loads(line) for line in lines_of(base.text())]
            check([d["file"] for d in docs] == names, "jsonl: objects not in argument order")
    # No progress line when standard error is not a terminal (it is a pipe here).
    run = env.run(["--jobs", "4"] + names[:7])
    check_ok(run, "--jobs 4 on readable files")


def run_on_terminal(env, args, both=False, columns=None, feed=None):
    """Runs the tool with standard error (and with `both` standard output too) on a
    pseudo-terminal of `columns` columns; `feed(pipe)`, when given, writes standard input from a
    thread. Gives (run, what the terminal got)."""
    import fcntl
    import pty
    import struct
    import termios
    import threading
    master, slave = pty.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        proc = subprocess.Popen([env.tool] + args,
                                stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                                stdout=slave if both else subprocess.PIPE, stderr=slave,
                                cwd=env.source)
        os.close(slave)
        slave = -1
        feeder = None
        if feed:
            feeder = threading.Thread(target=lambda: (feed(proc.stdin), proc.stdin.close()))
            feeder.start()
        screen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:  # EIO: the tool has gone and closed its end
                break
            if not chunk:
                break
            screen += chunk
        out = b"" if both else proc.stdout.read()
        code = proc.wait(timeout=60)
        if feeder:
            feeder.join()
    finally:
        os.close(master)
        if slave >= 0:
            os.close(slave)
    proc_result = subprocess.CompletedProcess(args, code, out, b"")
    # The terminal turns each "\n" into "\r\n".
    return Run(proc_result), screen.decode("utf-8").replace("\r\n", "\n")


PROGRESS = r"pstfdump: (\d+) of (\d+) files(?:, [^\r\n]*?)?, \d+\.\d MB/s"


def case_progress(env):
    names = ["examples/short.pstf", "missing.pstf", "examples/quarterly-review.pstf",
             "examples/ferry-booking.pstf"]
    piped = env.run(names)
    check(piped.code == 1, f"exit {piped.code}")
    check(piped.errtext() == "pstfdump: missing.pstf: cannot open: No such file or directory\n",
          f"no progress line is written when standard error is a pipe: {piped.errtext()!r}")
    progress = "\r" + PROGRESS
    for jobs in ("1", "3"):
        run, screen = run_on_terminal(env, ["--jobs", jobs] + names)
        check(run.code == 1, f"--jobs {jobs} on a terminal: exit {run.code}")
        check(run.out == piped.out, f"--jobs {jobs}: standard output changes on a terminal")
        drawn = re.findall(PROGRESS, screen)
        check(drawn, f"--jobs {jobs}: no progress line on the terminal: {screen!r}")
        check(all(0 <= int(d) <= 4 and t == "4" for d, t in drawn), f"--jobs {jobs}: {drawn}")
        # The error has a line of its own: the progress line is wiped (spaces, then a carriage
        # return) before it, and the line is wiped again at the end.
        check(re.search(r"(^|\r *\r)pstfdump: missing\.pstf: cannot open: No such file or "
                        r"directory\n", screen), f"--jobs {jobs}: error mixed in: {screen!r}")
        last = list(re.finditer(progress, screen))[-1]
        check(re.match(r"\r *\r", screen[last.end():]),
              f"--jobs {jobs}: the progress line is left on the terminal: {screen!r}")

    # Standard output on the same terminal: the documents are never written onto the progress
    # line, which is wiped before each write, and they come out whole.
    for jobs in ("1", "3"):
        _, screen = run_on_terminal(env, ["--jobs", jobs] + names, both=True)
        check(re.search(progress, screen), f"--jobs {jobs}: no progress line: {screen!r}")
        check(not re.search(progress + r"[^\r]", screen),
              f"--jobs {jobs}: text written onto the progress line: {screen!r}")
        shown = re.sub(r"\r *\r", "", re.sub(progress, "", screen))
        # The error line follows the output of the files before the missing one.
        later = "\\ file examples/quarterly-review.pstf\n"
        want = piped.text().replace(later, piped.errtext() + later, 1)
        check(shown == want, f"--jobs {jobs}: the terminal shows\n{shown!r}\nnot\n{want!r}")


def case_write_error(env):
    if not os.path.exists("/dev/full"):
        raise Skipped("no /dev/full to make writes to standard output fail")
    # The gathering formats write only once a document has ended, on a path of their own.
    for fmt in ("text", "json", "jsonl", "events", "eml", "mbox", "csv"):
        with open("/dev/full", "wb") as full:
            proc = subprocess.run([env.tool, "--format", fmt, "examples/quarterly-review.pstf"],
                                  stdout=full, stderr=subprocess.PIPE, cwd=env.source, timeout=60)
        check(proc.returncode == 1, f"{fmt} into a full device: exit {proc.returncode}")
        check(proc.stderr == b"pstfdump: cannot write to standard output: No space left on device\n",
              f"{fmt} into a full device: stderr {proc.stderr!r}")


def strip_reads(doc):
    doc = dict(doc)
    for key in ("reads", "hostFile"):
        doc.pop(key)
    doc["counts"] = {k: v for k, v in doc["counts"].items() if k != "reads"}
    return doc


def case_chunked(env):
    names = [f"examples/{e}.pstf" for e in EXAMPLES]
    names += [n for n in many_files(env) if os.path.isfile(n)][-8:]
    for name in names:
        one = json.loads(env.run(["--format", "json", "--reads", name]).text())
        chunked_run = env.run(["--format", "json", "--reads", "--chunked", name])
        check_ok(chunked_run, f"--chunked {name}")
        chunked = json.loads(chunked_run.text())
        check(strip_reads(one) == strip_reads(chunked),
              f"{name}: fields, body, counts or notes change when read in chunks")
        check(len(one["reads"]) == 1, f"{name}: one read expected without --chunked")
        # One break ends each read: the paragraph breaks, then the end of the document.
        check(len(chunked["reads"]) == one["counts"]["breaks"] + 1,
              f"{name}: {len(chunked['reads'])} reads for {one['counts']['breaks']} breaks")
        positions = [c["saved"]["pos"] for c in chunked["reads"]]
        check(positions == sorted(positions) and positions[-1] == one["bytes"],
              f"{name}: saved positions {positions[:10]}...")
        check(all(c["result"] == 1 for c in chunked["reads"]), f"{name}: a read not stopped")

        # The call trace without the read boundaries is the same.
        def content(args):
            lines = lines_of(env.run(["--format", "events"] + args + [name]).text())
            calls = [json.loads(line) for line in lines[1:]]
            return [(c["routine"], c["args"]) for c in calls
                    if "routine" in c and c["routine"] != "SO_READSTART"]
        check(content([]) == content(["--chunked"]), f"{name}: events differ when chunked")

        # The text with the tool's read lines taken out is the same.
        text = env.run([name]).text()
        chunked_text = env.run(["--chunked", name]).text()
        kept = "".join(line for line in lines_of(chunked_text, keepends=True)
                       if not line.startswith("\\ read "))
        check(kept == text, f"{name}: text differs when chunked")


def case_events_order(env):
    """Events of a document whose call lines fill the tool's output blocks many times over, read
    one line end at a time: every line parses, the calls are numbered without a gap, and each
    read's line comes right after the break that ended it, with the calls in document order."""
    lines = [("%03d " % i) + "x" * 96 for i in range(120)]
    data = ("\n".join(lines) + "\n").encode()
    run = env.run_bytes(data, ["--format", "events", "--chunked"])
    check_ok(run, "events of 120 lines, chunked")
    got = [json.loads(line) for line in lines_of(run.text())]
    check(got[0] == {"file": "-", "bytes": None}, f"first line {got[0]}")
    calls = [g for g in got[1:] if "routine" in g]
    check([c["call"] for c in calls] == list(range(len(calls))), "call numbers with a gap")
    text = "".join(chr(c["args"][0]) for c in calls if c["routine"] == "SO_CHAR")
    check(text == "".join(lines), "the characters out of order")
    reads = 0
    for before, line in zip(got[1:], got[2:]):
        if "entry" in line:
            reads += 1
            check(before.get("routine") == "SO_BREAK", f"read {line['read']} after {before}")
            check(line["read"] == reads, f"read {line['read']} where {reads} was due")
    check(reads == len(lines) + 1, f"{reads} reads for {len(lines)} line ends")
    check(len(run.out) > 8 * 64 * 1024, "the document should fill many blocks")


def case_buffer_sizes(env):
    # Dense in elements of several bytes (tags, entities, multi-byte characters, CR LF), so that
    # almost every buffer boundary falls inside one, at every size below the file's.
    rng = random.Random(99)
    big = b"".join(rng.choice([b"<p>caf\xc3\xa9 &amp; cr\xc3\xa8me</p>\n",
                               b'<begin_tag type="MAIL_SUBJECT">\xe2\x82\xac 12<end_tag>\r\n',
                               b'<begin_tag type="MAIL_TO"', b">y<end_tag>", b"&lt;&quot;",
                               b"\xe4\xb8\xad", b"ab"])
                   for _ in range(1100))
    check(len(big) > 17 * 1024, f"the big file has {len(big)} bytes, not more than 16 KB")
    # And one full of what the notes are about, whose notes must not depend on the buffer either.
    noisy = b"".join(rng.choice([b"\xf0\x9f\x98\x80", b"\x80", b"&x", b"&lx;", b"\xed\xa0\x80",
                                 b'<begin_tag type="MAIL_NOPE">', b"<end_tag>", b"\xc3A", b"ok\n",
                                 b'<begin_tag type="MAIL_CC">'])
                     for _ in range(3000))
    names = [f"examples/{e}.pstf" for e in EXAMPLES] + [env.write("big.pstf", big),
                                                        env.write("noisy.pstf", noisy)]
    base = env.run(["--format", "events"] + names)
    first = None
    check_ok(base, "default buffer")
    # (option, read-buffer bytes the filter asks the host's Read for); 0 kilobytes gives no usable
    # buffer, and the filter falls back on its default, as it does when the option is not given.
    sizes = [([], 2048), (["--buffer-kb", "0"], 2048), (["--buffer-kb", "1"], 1024),
             (["--buffer-kb", "2"], 2048), (["--buffer-kb", "7"], 7168),
             (["--buffer-kb", "16"], 16384), (["--buffer-kb", "4096"], 4096 * 1024)]
    for args, buffer in sizes:
        run = env.run(["--format", "events"] + args + names)
        check_ok(run, f"{args}")
        check(run.out == base.out, f"{args}: the call trace depends on the buffer size")
        summary = env.run(["--format", "jsonl", "--reads"] + args + names)
        for name, doc in zip(names, map(json.loads, lines_of(summary.text()))):
            host = doc["hostFile"]
            check(host["largestRead"] == buffer,
                  f"{args} {name}: Read asked for {host['largestRead']} bytes, not {buffer}")
            # At least one Read for each buffer's worth of the file.
            least = -(-doc["bytes"] // buffer)
            check(host["reads"] >= least, f"{args} {name}: {host['reads']} Reads, under {least}")
        docs = [{k: v for k, v in json.loads(line).items() if k != "hostFile"}
                for line in lines_of(summary.text())]
        first = first or docs
        check(docs == first, f"{args}: fields, body or notes depend on the buffer size")
        check(docs[-1]["counts"]["notes"] > 100, f"the noisy file has {docs[-1]['counts']} notes")


def case_random_input(env):
    rng = random.Random(20261222)
    fragments = [b"<", b">", b"&", b"</p>", b"<p>", b'<begin_tag type="MAIL_TO">', b"<end_tag>",
                 b"\xed\xa0\x80", b"\xed\xb0\x80", b"\xc3", b"\xe2\x82", b"\xff", b"\x00",
                 b"\r", b"\n", b"\t", b"\x1b[31m", b"\\", b"[", b"]", b'"', b"'", b"\x85",
                 # U+0085, U+2028 and U+2029: line ends to some readers, plain characters in JSON.
                 b"\xc2\x85", b"\xe2\x80\xa8", b"\xe2\x80\xa9"]
    files = []
    for i in range(40):
        if i % 2:
            data = bytes(rng.randrange(256) for _ in range(rng.randrange(4096)))
        else:
            data = b"".join(rng.choice(fragments) for _ in range(rng.randrange(2000)))
        files.append(env.write(f"random/{i:02d}.bin", data))
    # A file name that is not UTF-8 either.
    odd = os.path.join(env.work.encode(), b"random", b"name-\xff\xfe.pstf")
    with open(odd, "wb") as f:
        f.write(b"<p>odd name</p>")
    files.append(odd.decode("utf-8", "surrogateescape"))

    for fmt in ("text", "json", "jsonl", "events"):
        run = env.run(["--format", fmt, "--jobs", "4"] + files)
        check_ok(run, f"{fmt} on random input")
        text = run.text()  # fails unless valid UTF-8
        if fmt == "text":
            check("\x1b" not in text, "an escape character reached the text output")
            continue
        values = ([json.loads(line) for line in lines_of(text)] if fmt != "json"
                  else json_stream(text))
        for v in values:
            strings_are_utf8(v)
        heads = [v for v in values if "file" in v]
        check(len(heads) == len(files), f"{fmt}: {len(heads)} file objects for {len(files)} files")
        check(heads[-1]["file"].endswith("name-\\xFF\\xFE.pstf"), f"{fmt}: {heads[-1]['file']!r}")
    # Errors about such a name are valid UTF-8 too.
    missing = os.path.join(env.work.encode(), b"gone-\xc3.pstf").decode("utf-8", "surrogateescape")
    run = env.run([missing])
    check(run.code == 1 and run.errtext().endswith("gone-\\xC3.pstf: cannot open: "
                                                   "No such file or directory\n"), run.err)



def big_document(lines):
    """A generated document of `lines` message lines (about 100 bytes each), no notes in it."""
    line = (b'<begin_tag type="MAIL_SUBJECT">Line %d: caf\xc3\xa9 &amp; more<end_tag>\r\n'
            b"<p>Body text of the message, line %d.</p>\n")
    return b"".join(line % (i, i) for i in range(lines))


def case_progress_one_file(env):
    # One document from a pipe that is written slowly, on a terminal 40 columns wide: the line
    # shows the bytes read so far of the file being read, and never wraps.
    part = big_document(2000)

    def feed(pipe):
        import time
        for _ in range(4):
            pipe.write(part)
            pipe.flush()
            time.sleep(0.4)

    run, screen = run_on_terminal(env, ["--check", "--jobs", "1", "-"], columns=40, feed=feed)
    check(run.code == 0 and run.out == b"-: no notes\n", f"exit {run.code}, out {run.out!r}")
    drawn = [m.group(0) for m in re.finditer(r"pstfdump: [^\r\n]*", screen)]
    with_bytes = [d for d in drawn if re.search(r"\d+\.\d MB", d.split("files", 1)[-1])]
    check(with_bytes, f"no line with the bytes of the file being read: {drawn}")
    check(all(len(d) <= 39 for d in drawn), f"a line wider than the terminal: {drawn}")
    # A file of known size shows its percent; a long name gives way first.
    # Large enough that reading it outlasts a redraw (150 ms) even on a fast machine.
    name = env.write("a-rather-long-name-for-a-document-that-wraps.pstf", part * 200)
    screens = []
    for columns in (60, 200):
        _, screen = run_on_terminal(env, ["--check", name], columns=columns)
        screens.append(screen)
        drawn = [m.group(0) for m in re.finditer(r"pstfdump: [^\r\n]*", screen)]
        check(all(len(d) <= columns - 1 for d in drawn), f"{columns} columns: {drawn}")
    check(re.search(r"MB of \d+\.\d MB \(\d+%\)", screens[1]) or "1 of 1" in screens[1],
          f"no percent shown: {screens[1]!r}")


# Each note kind from a small fixture: (input bytes, [(offset, kind)]).
NOTES = [
    (b'ab<begin_tag type="MAIL_NOPE">v<end_tag>\n', [(2, "unknown-field-type")]),
    (b"a<end_tag>b", [(1, "stray-field-end")]),
    (b'x\n<begin_tag type="MAIL_CC">open', [(2, "field-left-open")]),
    (b'<begin_tag type="MAIL_TO">a<begin_tag type="MAIL_CC">b<end_tag>', [(27, "field-in-field")]),
    (b"ok \xff\x80\x80\x80\x80\x80\x80\x80 \x80", [(3, "invalid-utf8"), (12, "invalid-utf8")]),
    (b"\xf0\x9f\x98\x80!", [(0, "beyond-bmp")]),
    (b"R&D &lx;", [(1, "not-an-entity"), (4, "not-an-entity")]),
    (b"\xef\xbb\xbfhi\n", [(0, "byte-order-mark")]),
    (b"<p>clean &amp; tidy</p>\r\n\xc3\xa9\t<p>", []),
]


def case_notes(env):
    failures = []
    for i, (data, want) in enumerate(NOTES):
        path = env.write(f"notes/{i}.pstf", data)
        doc = json.loads(env.run(["--format", "json", path]).text())
        got = [(n["offset"], n["kind"]) for n in doc["notes"]]
        if got != want or doc["counts"]["notes"] != len(want):
            failures.append(f"json {data!r}: notes {doc['notes']}, expected {want}")
        check_run = env.run(["--check", path])
        lines = lines_of(check_run.text())
        want_lines = [f"{path}:{o}: " for o, _ in want]
        if [l[:len(p)] for l, p in zip(lines, want_lines)] != want_lines or \
                len(lines) != len(want) + 1:
            failures.append(f"--check {data!r}: {lines}")
        summary = f"{path}: " + (f"{len(want)} note" + ("s" if len(want) > 1 else "")
                                  if want else "no notes")
        if lines[-1] != summary or check_run.code != (3 if want else 0):
            failures.append(f"--check {data!r}: exit {check_run.code}, last line {lines[-1]!r}")
        text = env.run([path]).text()
        if [int(m) for m in re.findall(r"^\\ (\d+): ", text, re.M)] != [o for o, _ in want]:
            failures.append(f"text {data!r}: {text!r}")
    check(not failures, "\n".join(failures))

    # A note is shown after the line it concerns, and the text line itself is left whole.
    run = env.run_bytes(b"one &x two\nthree\n", [])
    check(run.text() == 'one x two\n\\ 4: "&x" is not an entity: the & is dropped\nthree\n',
          f"text: {run.text()!r}")
    # The notes of a file are capped; the count of the rest is told.
    noisy = env.write("notes/noisy.pstf", b"\x80" * 150 + b"\n")
    doc = json.loads(env.run(["--format", "json", noisy]).text())
    check(len(doc["notes"]) == 100 and doc["counts"]["notes"] == 150, f"{doc['counts']}")
    lines = lines_of(env.run(["--check", noisy]).text())
    check(len(lines) == 101 and lines[-1] == f"{noisy}: 150 notes, 50 not shown", f"{lines[-3:]}")
    check(lines_of(env.run([noisy]).text())[-1] == "\\ 50 more notes not shown", "text cap")
    # Exit status: 3 when a file has a note, 0 when none has, and 1 over 3 when a file is missing.
    clean = env.write("notes/clean.pstf", b"fine\n")
    for args, code in [([clean], 0), ([clean, noisy], 3), ([noisy, "missing.pstf"], 1),
                       (["--jobs", "3", clean, noisy, clean], 3)]:
        run = env.run(["--check"] + args)
        check(run.code == code, f"--check {args}: exit {run.code}, expected {code}")
    # Without --check notes do not change the exit status.
    check_ok(env.run([noisy]), "text of a file with notes")


def case_files_from(env):
    a = env.write("list/a.pstf", b"alpha\n")
    b = env.write("list/sub dir/b\nnewline.pstf", b"beta\n")
    c = env.write("list/sub dir/c.pstf", b"<end_tag>gamma\n")
    env.write("list/ignored.txt", b"not a document\n")
    lines_list = env.write("names.txt", f"{a}\n\n{c}\n".encode())
    nul_list = env.write("names.nul", f"{a}\0{b}\0{c}\0".encode())

    def names_in(run):
        return [json.loads(l)["file"] for l in lines_of(run.text())]

    run = env.run(["--format", "jsonl", "--files-from", lines_list])
    check_ok(run, "--files-from FILE")
    check(names_in(run) == [a, c], f"--files-from: {names_in(run)}")
    with open(nul_list, "rb") as f:
        listed = f.read()
    run = env.run(["--format", "jsonl", "-0", "--files-from", "-"], stdin=listed)
    check_ok(run, "-0 --files-from -")
    check(names_in(run) == [a, b.replace("\n", "\\x0A"), c], f"-0: {names_in(run)}")
    # Names from a list come where the list stands among the arguments.
    run = env.run(["--format", "jsonl", c, "--files-from", lines_list])
    check(names_in(run) == [c, a, c], f"order: {names_in(run)}")
    run = env.run(["--files-from", "no-such-list"])
    check(run.code == 1 and run.errtext() ==
          "pstfdump: --files-from no-such-list: cannot open: No such file or directory\n",
          f"missing list: {run.code} {run.errtext()!r}")

    # -r: the .pstf files under a directory, sorted; a directory without -r stays an error.
    top = os.path.join(env.work, "list")
    run = env.run(["--format", "jsonl", "-r", top])
    check_ok(run, "-r")
    check(names_in(run) == [a, b.replace("\n", "\\x0A"), c], f"-r: {names_in(run)}")
    run = env.run([top])
    check(run.code == 1 and run.errtext().endswith("is a directory\n"), run.errtext())
    # A symbolic link back up the tree is refused with one line, and nothing is read.
    os.symlink("..", os.path.join(top, "sub dir", "up"))
    run = env.run(["-r", top])
    check(run.code == 1 and run.out == b"", f"loop: exit {run.code}, out {run.out!r}")
    check(run.errtext().count("\n") == 1 and "symbolic link loop" in run.errtext(),
          f"loop: {run.errtext()!r}")

    # -q silences the error lines, not the exit status.
    run = env.run(["-q", "missing.pstf", a])
    check(run.code == 1 and run.err == b"" and run.out.endswith(b"alpha\n"),
          f"-q: exit {run.code}, err {run.err!r}")


def case_streaming(env):
    # The tool writes as it reads: with a pipe that is still open, the start of the output is
    # there before the input has ended, so the tool cannot have held the document whole.
    import select
    proc = subprocess.Popen([env.tool, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=env.source)
    try:
        part = big_document(300)  # less than a pipe holds, so that writing it cannot block
        proc.stdin.write(part)
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        check(ready, "no output within 60 s while the input stays open")
        first = os.read(proc.stdout.fileno(), 4096)
        check(first.startswith(b"[MAIL_SUBJECT: Line 0: caf\xc3\xa9 & more]\n"),
              f"output start {first[:80]!r}")
        check(proc.poll() is None, "the tool ended before its input did")

        def rest_of_input():
            for _ in range(2):
                proc.stdin.write(part)
            proc.stdin.close()
        import threading
        feeder = threading.Thread(target=rest_of_input)
        feeder.start()
        rest = proc.stdout.read()
        code = proc.wait(timeout=120)
        feeder.join()
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    out = first + rest
    check(code == 0, f"exit {code}: {proc.stderr.read()!r}")
    check(out.count(b"[MAIL_SUBJECT: Line 299:") == 3, "not every line of the input came out")
    # The same in json: the object begins before the input ends.
    proc = subprocess.Popen([env.tool, "--format", "jsonl", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, cwd=env.source)
    try:
        proc.stdin.write(part)
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        check(ready, "jsonl: no output while the input stays open")
        head = os.read(proc.stdout.fileno(), 40)
        check(head.startswith(b'{"file":"-","fields":[{"number":0'), f"jsonl start {head!r}")
        proc.stdin.close()
        doc = json.loads(head + proc.stdout.read())
        check(proc.wait(timeout=60) == 0 and len(doc["fields"]) == 300, "jsonl: incomplete")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def case_out_of_memory(env):
    # The filter's read buffer and the host file's window of 600 MB each do not fit in 1 GB of
    # address space: the tool says so in one line and exits with status 1.
    import resource
    limit = 1 << 30

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    probe = subprocess.run([env.tool, "examples/short.pstf"], capture_output=True,
                           cwd=env.source, preexec_fn=limited, timeout=60)
    if probe.returncode != 0:
        raise Skipped("the tool does not run in 1 GB of address space here (a sanitizer build): "
                      + probe.stderr.decode(errors="replace")[:200])
    proc = subprocess.run([env.tool, "--buffer-kb", "600000", "examples/short.pstf"],
                          capture_output=True, cwd=env.source, preexec_fn=limited, timeout=60)
    check(proc.returncode == 1, f"exit {proc.returncode}, stderr {proc.stderr!r}")
    check(proc.stderr == b"pstfdump: out of memory\n", f"stderr {proc.stderr!r}")


# A converted document waits in a temporary file, not in memory: one much larger than the address
# space the tool is given still comes out whole. Body lines are numbered; one field is larger
# than the tool keeps of any in memory.
SPOOL_LINES = 600_000
SPOOL_PAD = "the quick brown fox jumps over the dog"
SPOOL_FIELD = " ".join(f"w{i}" for i in range(300_000))


def spooled_document():
    head = ('<begin_tag type="MAIL_SUBJECT">big one<end_tag>\n'
            f'<begin_tag type="MAIL_MESSAGE_CLASS">{SPOOL_FIELD}<end_tag>\n'
            '<begin_tag type="MAIL_TO">a@h.example<end_tag>\n')
    body = "".join(f"line {i} \u00e4 {SPOOL_PAD}\n" for i in range(SPOOL_LINES))
    return (head + body).encode()


def limited_run(env, args, limit):
    import resource

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run([env.tool] + args, capture_output=True, cwd=env.source,
                          preexec_fn=limited, timeout=120)


def unfolded_header(message, name, line_end):
    block = message[:message.index(line_end * 2)].replace(line_end + b" ", b" ")
    for line in block.split(line_end):
        if line.startswith(name + b": "):
            return line[len(name) + 2:]
    return None


def case_spooled_conversion(env):
    import csv
    import io
    limit = 12 << 20
    probe = limited_run(env, ["--format", "eml", "examples/short.pstf"], limit)
    if probe.returncode != 0:
        raise Skipped("the tool does not run in 12 MB of address space here (a sanitizer build): "
                      + probe.stderr.decode(errors="replace")[:200])
    doc = env.write("big.pstf", spooled_document())
    check(os.path.getsize(doc) > 2.5 * limit, "the document is not large enough")
    last = f"line {SPOOL_LINES - 1} =C3=A4 {SPOOL_PAD}".encode()
    for fmt, line_end in (("eml", b"\r\n"), ("mbox", b"\n")):
        proc = limited_run(env, ["--format", fmt, doc], limit)
        check(proc.returncode == 0 and proc.stderr == b"",
              f"{fmt}: exit {proc.returncode}, stderr {proc.stderr[:300]!r}")
        out = proc.stdout
        check(unfolded_header(out, b"X-MAIL_MESSAGE_CLASS", line_end) == SPOOL_FIELD.encode(),
              f"{fmt}: the large field's header is not its text")
        body = out[out.index(line_end * 2) + 2 * len(line_end):]
        lines = body.split(line_end)
        check(lines[0] == f"line 0 =C3=A4 {SPOOL_PAD}".encode() and lines[SPOOL_LINES - 1] == last,
              f"{fmt}: body from {lines[0]!r} to {lines[SPOOL_LINES - 1][:40]!r}")
        check(len(lines) == SPOOL_LINES + (2 if fmt == "mbox" else 1),
              f"{fmt}: {len(lines)} pieces of body")
    proc = limited_run(env, ["--format", "csv", "--fields", "MAIL_MESSAGE_CLASS,body", doc], limit)
    check(proc.returncode == 0 and proc.stderr == b"", f"csv: exit {proc.returncode} {proc.stderr!r}")
    csv.field_size_limit(1 << 30)
    rows = list(csv.reader(io.StringIO(proc.stdout.decode(), newline="")))
    check(len(rows) == 2 and rows[0] == ["file", "MAIL_MESSAGE_CLASS", "body"], f"csv: {len(rows)} rows")
    check(rows[1][1] == SPOOL_FIELD, "csv: the large field's cell is not its text")
    body_lines = rows[1][2].split("\n")
    check(len(body_lines) == SPOOL_LINES + 1 and body_lines[-2] == f"line {SPOOL_LINES - 1} \u00e4 {SPOOL_PAD}",
          f"csv: the body cell has {len(body_lines)} lines")


def case_spool_failure(env):
    # Where the temporary file cannot be made or written, the document gets one error line and
    # no output; a document small enough to stay in memory needs no file.
    import resource
    import signal
    big = env.write("big.pstf", b"line of the body\n" * 200_000)
    small = os.path.join(env.source, "examples", "short.pstf")
    missing = os.path.join(env.work, "no-such-directory")

    def run(args, tmpdir=missing, preexec=None):
        return subprocess.run([env.tool] + args, capture_output=True, cwd=env.source,
                              env=dict(os.environ, TMPDIR=tmpdir), preexec_fn=preexec, timeout=60)

    def file_size_limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    cases = [("no directory for it", [], missing, None, "No such file or directory"),
             ("the file cannot grow", [], env.work, file_size_limit, "File too large")]
    for what, extra, tmpdir, preexec, reason in cases:
        for fmt in ("eml", "mbox", "csv"):
            proc = run(["--format", fmt] + extra + [big], tmpdir, preexec)
            expected = (f"pstfdump: {big}: cannot write a temporary file: {reason} "
                        "(nothing written for it)\n").encode()
            check(proc.returncode == 1 and proc.stderr == expected,
                  f"{what}, {fmt}: exit {proc.returncode}, stderr {proc.stderr!r}")
            check(proc.stdout == (b"file,MAIL_FROM,MAIL_TO,MAIL_CC,MAIL_SUBJECT,MAIL_SUBMIT_TIME,"
                                  b"MAIL_INTERNET_MESSAGE_ID,body\r\n" if fmt == "csv" else b""),
                  f"{what}, {fmt}: output {proc.stdout[:100]!r}")
    out_dir = os.path.join(env.work, "out")
    proc = run(["--format", "eml", "-o", out_dir, big, small])
    check(proc.returncode == 1 and os.listdir(out_dir) == ["short.eml"],
          f"-o: exit {proc.returncode}, files {os.listdir(out_dir)}")
    proc = run(["--format", "eml", small])
    check(proc.returncode == 0 and b"MIME-Version: 1.0" in proc.stdout, f"small: exit {proc.returncode}")


CASES = {
    "expected_text": lambda env: case_expected(env, "expected_text"),
    "expected_json": lambda env: case_expected(env, "expected_json"),
    "expected_events": lambda env: case_expected(env, "expected_events"),
    "expected_options": lambda env: case_expected(env, "expected_options"),
    "rendering": case_rendering,
    "events_order": case_events_order,
    "errors": case_errors,
    "unreadable_permission": case_unreadable_permission,
    "read_error": case_read_error,
    "bad_filter": case_bad_filter,
    "usage": case_usage,
    "help": case_help,
    "version": case_version,
    "stdin": case_stdin,
    "jobs": case_jobs,
    "chunked": case_chunked,
    "buffer_sizes": case_buffer_sizes,
    "progress": case_progress,
    "write_error": case_write_error,
    "random_input": case_random_input,
    "progress_one_file": case_progress_one_file,
    "notes": case_notes,
    "files_from": case_files_from,
    "streaming": case_streaming,
    "out_of_memory": case_out_of_memory,
    "spooled_conversion": case_spooled_conversion,
    "spool_failure": case_spool_failure,
}


def main():
    # The test list for CMake, which makes one CTest test of each case.
    if sys.argv[1:] == ["--list"]:
        print(";".join(sorted(CASES)))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=sorted(CASES))
    parser.add_argument("--tool", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--partial-filter", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--bless", action="store_true")
    a = parser.parse_args()
    env = Env(a)
    try:
        CASES[a.case](env)
    except Skipped as e:
        print(f"SKIPPED: {e}")
        return 77
    except Failed as e:
        print(f"FAILED: {e}")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
