"""pstfdump run as a user runs it: what it writes and how it exits, against expected outputs,
fixtures worked out by hand, and error paths. Fixtures (the tool, the source tree, scratch
directories) come from tests/conftest.py.

`--bless` rewrites the expected outputs in expected/ from the tool's output, to be read and
checked by hand.
"""

import difflib
import glob
import json
import os
import random
import re
import shlex
import shutil
import subprocess

import pytest

EXAMPLES = ["short", "quarterly-review", "ferry-booking", "delivery-report"]
EXPECTED_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected")


def case(what, *values):
    """One row of a table, named for what it shows."""
    return pytest.param(*values, id=what)


def write(directory, name, data):
    """Writes `data` to `name` under `directory` (made as needed); gives its path as a string."""
    path = os.path.join(str(directory), name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def assert_ok(run, what):
    assert run.code == 0, f"{what}: exit {run.code}, stderr: {run.err.decode(errors='replace')}"
    assert run.err == b"", f"{what}: unexpected stderr: {run.err.decode(errors='replace')}"


def lines_of(text, keepends=False):
    """The lines of the tool's output, split at "\n" alone: str.splitlines would also split at
    U+2028, U+0085 and others, which the output may hold inside a JSON string or a text line."""
    if text == "":
        return []
    assert text.endswith("\n"), f"output does not end with a line end: {text[-80:]!r}"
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
# Expected outputs of the bundled documents


def golden(name, example, *args):
    """An expected output: its file in expected/, the example it is of, the tool's arguments."""
    return pytest.param(name, example, list(args), id=name)


EXPECTED = [
    *(golden(f"{e}.txt", e) for e in EXAMPLES),
    *(golden(f"{e}.json", e, "--format", "json") for e in EXAMPLES),
    golden("short.events.jsonl", "short", "--format", "events"),
    golden("delivery-report.events.jsonl", "delivery-report", "--format", "events"),
    golden("short.chunked.txt", "short", "--chunked"),
    golden("short.chunked.json", "short", "--chunked", "--format", "json"),
    golden("short.chunked.events.jsonl", "short", "--chunked", "--format", "events"),
    golden("quarterly-review.no-text.txt", "quarterly-review", "--no-text"),
    golden("ferry-booking.no-text.jsonl", "ferry-booking", "--no-text", "--format", "jsonl"),
]


@pytest.mark.parametrize("golden, example, args", EXPECTED)
def test_expected_output(run_tool, bless, golden, example, args):
    run = run_tool(args + [f"examples/{example}.pstf"])
    assert_ok(run, golden)
    actual = run.text()
    path = os.path.join(EXPECTED_DIR, golden)
    if bless:
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(actual)
        return
    with open(path, encoding="utf-8", newline="") as f:
        expected = f.read()
    assert actual == expected, "output differs from the expected:\n" + diff(expected, actual,
                                                                             golden)


# ------------------------------------------------------------------------------------------------
# Fixtures worked out by hand

FFFD = "\ufffd"


def note_line(offset, message):
    """A note line of the text format."""
    return f"\\ {offset}: {message}\n"


def lone_note(offset, code):
    return note_line(offset, f"a lone surrogate U+{code}, which no character is: shown as U+FFFD")

# Text format, worked out by hand from the markup rules: (what, input bytes, standard output).
TEXT_RENDERING = [
    case("surrogate pair joined", b"a\xed\xa0\x80\xed\xb0\x80b\n", "a\U00010000b\n"),
    case("lone high surrogate", b"\xed\xa0\x80c\n", FFFD + "c\n" + lone_note(0, "D800")),
    case("lone low surrogate", b"\xed\xb0\x80\n", FFFD + "\n" + lone_note(0, "DC00")),
    case("high surrogate last", b"x\xed\xa0\x80", "x" + FFFD + "\n\\ no line end\n" + lone_note(1, "D800")),
    case("pair split by a break", b"\xed\xa0\x80\n\xed\xb0\x80\n",
         FFFD + "\n" + lone_note(0, "D800") + FFFD + "\n" + lone_note(4, "DC00")),
    case("pair split by a field mark",
         b'\xed\xa0\x80<begin_tag type="MAIL_TO">\xed\xb0\x80<end_tag>\n',
         FFFD + "[MAIL_TO: " + FFFD + "]\n" + lone_note(0, "D800") + lone_note(29, "DC00")),
    case("brackets and backslash escaped", b"[x] \\ y\n", "\\[x\\] \\\\ y\n"),
    case("a text line that looks like a note", b"\\ no line end\n", "\\\\ no line end\n"),
    case("control characters", b"&\n&\t\x01\x7f\xc2\x85\n",
         "\\x0A\\x09\\x01\\x7F\\x85\n" + note_line(0, '"&\\x0A" is not an entity: the & is dropped')
         + note_line(2, '"&\\x09" is not an entity: the & is dropped')),
    case("CR LF is two line ends", b"a\r\nb\n", "a\n\nb\n"),
    case("tab gives nothing", b"a\tb\n", "ab\n"),
    case("entities", b"&lt;&gt;&amp;&apos;&quot;\n", "<>&'\"\n"),
    case("2- and 3-byte characters", b"\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\n", "\u00e9\u20ac\u4e2d\n"),
    case("4-byte character dropped", b"\xf0\x9f\x98\x80ok\n",
         "ok\n" + note_line(0, "four-byte UTF-8 sequence: its character, above U+FFFF, is dropped")),
    case("byte-order mark kept", b"\xef\xbb\xbfhi\n",
         "\ufeffhi\n" + note_line(0, "byte-order mark at the start: sent as the character U+FEFF")),
    case("unknown type: its text as text, and a note",
         b'<begin_tag type="MAIL_NOPE">v<end_tag>\n',
         'v\n\\ 0: field type "MAIL_NOPE" is not known to the filter: no field opens, its text '
         'reads as text outside fields\n'),
    case("bidirectional controls escaped",
         "a\u202ab\u202ec\u2066d\u2069e\u200ff\n".encode(), "a\\u202Ab\\u202Ec\\u2066d\\u2069e\u200ff\n"),
    case("stray end: no lone bracket", b"a<end_tag>b\n", "ab\n\\ 1: end_tag with no field open\n"),
    case("type name with its trailing space",
         b'<begin_tag type="MAIL_INTERNET_ARTICLE_NUMBER ">7<end_tag>\n',
         "[MAIL_INTERNET_ARTICLE_NUMBER : 7]\n"),
    case("last type in the table", b'<begin_tag type="MAIL_PROFILE_CONNECT_FLAGS">0<end_tag>\n',
         "[MAIL_PROFILE_CONNECT_FLAGS: 0]\n"),
    case("paragraphs", b"<p>One</p><p>Two</p>", "One\nTwo\n"),
    case("empty file", b"", ""),
    case("field across a line end", b'<begin_tag type="MAIL_CC">a\nb<end_tag>\n', "[MAIL_CC: a\nb]\n"),
    case("two begins, one end",
         b'<begin_tag type="MAIL_TO">a<begin_tag type="MAIL_CC">b<end_tag>\n',
         "[MAIL_TO: a[MAIL_CC: b]\n"
         + note_line(27, "a field (MAIL_CC) begins while field 0 (MAIL_TO) is open: that one ends here")),
    case("field in running text", b'Dear <begin_tag type="MAIL_TO">Ann<end_tag>,\n',
         "Dear [MAIL_TO: Ann],\n"),
]

# The same for --chunked and --no-text: (what, arguments, input bytes, standard output).
TEXT_OPTIONS = [
    case("chunked reads end after each break", ["--chunked"], b"AB\r\nC",
         "AB\n\\ read 1 returned 1, saved pos 3 fieldNo 0\n"
         "\n\\ read 2 returned 1, saved pos 4 fieldNo 0\n"
         "C\n\\ no line end\n\\ read 3 returned 1, saved pos 5 fieldNo 0\n"),
    case("no text keeps tag breaks and marks", ["--no-text"],
         b'<p>x</p>\ny\n<begin_tag type="MAIL_TO">Ann<end_tag>&amp;\xc3\xa9',
         "\n[MAIL_TO: ]\n\\ no line end\n"),
]

# JSON format by hand: (what, arguments, input bytes, expected fields, body, counts).
JSON_RENDERING = [
    case("field then paragraph", [], b'<begin_tag type="MAIL_TO">Ann<end_tag>\n<p>Hi</p>',
         [{"number": 0, "type": "MAIL_TO", "leadCode": 0x1366A, "markCode": 0x1366A, "offset": 0,
           "text": "Ann", "closed": True}],
         ["Hi"],
         {"characters": 5, "breaks": 2, "fields": 1, "fieldEnds": 1, "reads": 1, "notes": 0}),
    case("stray end and a field left open", [],
         b'<begin_tag type="MAIL_PRIORITY">1<end_tag><end_tag><begin_tag type="MAIL_SUBJECT">open',
         [{"number": 0, "type": "MAIL_PRIORITY", "leadCode": 0x14E8D, "markCode": 0x136A9,
           "offset": 0, "text": "1", "closed": True},
          {"number": 2, "type": "MAIL_SUBJECT", "leadCode": 0x1366D, "markCode": 0x1366D,
           "offset": 51, "text": "open", "closed": False}],
         [],
         {"characters": 5, "breaks": 0, "fields": 2, "fieldEnds": 2, "reads": 1, "notes": 2}),
    case("shared markCode told apart by leadCode", [],
         b'<begin_tag type="MAIL_SENT_REPRESENTING_EMAIL_ADDRESS">a<end_tag>'
         b'<begin_tag type="MAIL_SENDER_EMAIL_ADDRESS">b<end_tag>',
         [{"number": 0, "type": "MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "leadCode": 0x14EB3,
           "markCode": 0x136A5, "offset": 0, "text": "a", "closed": True},
          {"number": 1, "type": "MAIL_SENDER_EMAIL_ADDRESS", "leadCode": 0x14EAE,
           "markCode": 0x136A5, "offset": 65, "text": "b", "closed": True}],
         [],
         {"characters": 2, "breaks": 0, "fields": 2, "fieldEnds": 2, "reads": 1, "notes": 0}),
    # CR and LF are a line end each: the paragraphs between them hold no text and are left out.
    case("empty paragraphs left out", [], b"a\r\n\r\nb", [], ["a", "b"],
         {"characters": 2, "breaks": 4, "fields": 0, "fieldEnds": 0, "reads": 1, "notes": 0}),
    case("text around a field is body, a break in it is field text", [],
         b'Dear <begin_tag type="MAIL_TO">A\nB<end_tag>, hi\nbye', [
             {"number": 0, "type": "MAIL_TO", "leadCode": 0x1366A, "markCode": 0x1366A,
              "offset": 5, "text": "A\nB", "closed": True}],
         ["Dear , hi", "bye"],
         {"characters": 14, "breaks": 2, "fields": 1, "fieldEnds": 1, "reads": 1, "notes": 0}),
    case("surrogate pair", [], b"\xed\xa0\x80\xed\xb0\x80", [], ["\U00010000"],
         {"characters": 2, "breaks": 0, "fields": 0, "fieldEnds": 0, "reads": 1, "notes": 0}),
    case("text output off", ["--no-text"], b"<p>x</p>\ny", [], [],
         {"characters": 0, "breaks": 1, "fields": 0, "fieldEnds": 0, "reads": 1, "notes": 0}),
    case("chunked", ["--chunked"], b"a\nb\n", [], ["a", "b"],
         {"characters": 2, "breaks": 2, "fields": 0, "fieldEnds": 0, "reads": 3, "notes": 0}),
]

USER = ["0x123456789abcdef", "0xfedcba9876543210"]

# Events by hand: (what, arguments, input bytes, expected lines after the file line).
EVENTS_RENDERING = [
    case("one read", [], b"AB\r\nC", [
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
    case("three reads", ["--chunked"], b"AB\r\nC", [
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
    case("field marks", [], b'<begin_tag type="MAIL_PRIORITY">5<end_tag>', [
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

@pytest.mark.parametrize("data, expected", TEXT_RENDERING)
def test_text_rendering(run_tool, data, expected):
    run = run_tool(["-"], stdin=data)
    assert_ok(run, "text")
    assert run.text() == expected


@pytest.mark.parametrize("args, data, expected", TEXT_OPTIONS)
def test_text_options(run_tool, args, data, expected):
    run = run_tool(args + ["-"], stdin=data)
    assert_ok(run, "text")
    assert run.text() == expected


@pytest.mark.parametrize("args, data, fields, paragraphs, counts", JSON_RENDERING)
def test_json_rendering(run_tool, args, data, fields, paragraphs, counts):
    run = run_tool(args + ["--format", "json", "-"], stdin=data)
    assert_ok(run, "json")
    doc = json.loads(run.text())
    assert (doc["fields"], doc["body"], doc["counts"]) == (fields, paragraphs, counts)
    assert len(doc["notes"]) == counts["notes"], doc["notes"]
    assert "reads" not in doc and "hostFile" not in doc, list(doc)
    assert doc["file"] == "-" and doc["bytes"] == len(data), (doc["file"], doc["bytes"])


@pytest.mark.parametrize("args, data, lines", EVENTS_RENDERING)
def test_events_rendering(run_tool, args, data, lines):
    run = run_tool(args + ["--format", "events", "-"], stdin=data)
    assert_ok(run, "events")
    got = [json.loads(line) for line in lines_of(run.text())]
    # Read from a pipe, whose size is not known before the end.
    want = [{"file": "-", "bytes": None}]
    calls = 0
    for line in lines:
        if "routine" in line:
            line = {"call": calls, **line, "user": USER}
            calls += 1
        want.append(line)
    assert got == want


def test_events_order(run_tool):
    """Events of a document whose call lines fill the tool's output blocks many times over, read
    one line end at a time: every line parses, the calls are numbered without a gap, and each
    read's line comes right after the break that ended it, with the calls in document order."""
    lines = [("%03d " % i) + "x" * 96 for i in range(120)]
    data = ("\n".join(lines) + "\n").encode()
    run = run_tool(["--format", "events", "--chunked", "-"], stdin=data)
    assert_ok(run, "events of 120 lines, chunked")
    got = [json.loads(line) for line in lines_of(run.text())]
    assert got[0] == {"file": "-", "bytes": None}, f"first line {got[0]}"
    calls = [g for g in got[1:] if "routine" in g]
    assert [c["call"] for c in calls] == list(range(len(calls))), "call numbers with a gap"
    text = "".join(chr(c["args"][0]) for c in calls if c["routine"] == "SO_CHAR")
    assert text == "".join(lines), "the characters out of order"
    reads = 0
    for before, line in zip(got[1:], got[2:]):
        if "entry" in line:
            reads += 1
            assert before.get("routine") == "SO_BREAK", f"read {line['read']} after {before}"
            assert line["read"] == reads, f"read {line['read']} where {reads} was due"
    assert reads == len(lines) + 1, f"{reads} reads for {len(lines)} line ends"
    assert len(run.out) > 8 * 64 * 1024, "the document should fill many blocks"


# ------------------------------------------------------------------------------------------------
# Files that cannot be had, filters that cannot be loaded, usage errors

SHORT = "the output of examples/short.pstf alone"

# (arguments, exit, standard error, standard output as pieces: bytes, or SHORT).
ERROR_LINES = [
    case("missing file", ["missing.pstf"], 1,
         "pstfdump: missing.pstf: cannot open: No such file or directory\n", []),
    case("directory", ["examples"], 1, "pstfdump: examples: is a directory\n", []),
    case("failures around a file that is read", ["missing.pstf", "examples/short.pstf", "examples"],
         1, "pstfdump: missing.pstf: cannot open: No such file or directory\n"
            "pstfdump: examples: is a directory\n",
         [b"\\ file examples/short.pstf\n", SHORT]),
    case("failures with --jobs", ["--jobs", "3", "gone-1.pstf", "examples/short.pstf", "gone-2.pstf"],
         1, "pstfdump: gone-1.pstf: cannot open: No such file or directory\n"
            "pstfdump: gone-2.pstf: cannot open: No such file or directory\n",
         [b"\\ file examples/short.pstf\n", SHORT]),
    # A name with a line end or a terminal escape still gives one plain line.
    case("line end and escape in a name", ["gone\nsecond line.pstf", "\x1b[2Jgone\u0085.pstf"], 1,
         "pstfdump: gone\\x0Asecond line.pstf: cannot open: No such file or directory\n"
         "pstfdump: \\x1B[2Jgone\\u0085.pstf: cannot open: No such file or directory\n", []),
    # Two names that differ must not print alike: a backslash is escaped too, and a byte that
    # is not UTF-8 is written apart from the character it would be taken for.
    case("backslash in a name", ["gone\\x0A.pstf", "gone\\u0085.pstf"], 1,
         "pstfdump: gone\\\\x0A.pstf: cannot open: No such file or directory\n"
         "pstfdump: gone\\\\u0085.pstf: cannot open: No such file or directory\n", []),
]


@pytest.fixture(scope="module")
def short_output(run_tool):
    run = run_tool(["examples/short.pstf"])
    assert_ok(run, "short.pstf alone")
    return run.out


@pytest.mark.parametrize("args, code, err, out", ERROR_LINES)
def test_error_lines(run_tool, short_output, args, code, err, out):
    run = run_tool(args)
    assert run.code == code
    assert run.errtext() == err
    assert run.out == b"".join(short_output if piece is SHORT else piece for piece in out)


def test_file_line_of_an_odd_name(run_tool, short_output, tmp_path):
    odd = write(tmp_path, "odd\nname.pstf", b"x\n")
    run = run_tool([odd, "examples/short.pstf"])
    assert_ok(run, "a name with a line end")
    assert run.out == (b"\\ file " + odd.replace("\n", "\\x0A").encode() + b"\nx\n"
                       b"\\ file examples/short.pstf\n" + short_output)


@pytest.mark.parametrize("fmt", ["jsonl", "json"])
def test_json_keeps_an_object_per_argument(run_tool, fmt):
    run = run_tool(["--format", fmt, "missing.pstf", "examples/short.pstf", "examples"])
    assert run.code == 1
    docs = json_stream(run.text())
    assert [d["file"] for d in docs] == ["missing.pstf", "examples/short.pstf", "examples"], docs
    assert docs[0] == {"file": "missing.pstf", "error": "cannot open: No such file or directory"}
    assert docs[2] == {"file": "examples", "error": "is a directory"}
    assert docs[1]["counts"]["fields"] == 2, docs[1]


def test_events_failure_object(run_tool):
    run = run_tool(["--format", "events", "missing.pstf"])
    assert run.code == 1
    assert json.loads(run.text()) == {"file": "missing.pstf",
                                      "error": "cannot open: No such file or directory"}


def test_unreadable_permission(tool, source, tmp_path, tmp_path_factory):
    path = write(tmp_path, "locked.pstf", b"secret\n")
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
        probe = subprocess.run([tool, "examples/short.pstf"], capture_output=True, cwd=source,
                               preexec_fn=as_nobody, timeout=60)
        if probe.returncode == 0:
            as_user = as_nobody
            readable = False
    if readable:
        pytest.skip("file permissions do not stop this user from reading a mode 000 file; "
                    "test_read_error covers a file that cannot be read")
    # The file itself is what stops that user: the scratch directories on the way to it, which
    # pytest makes for their owner alone, are opened to all.
    top = tmp_path_factory.getbasetemp()
    for directory in (tmp_path, *tmp_path.parents):
        os.chmod(directory, 0o755)
        if directory == top:
            break
    proc = subprocess.run([tool, path, "examples/short.pstf"], capture_output=True, cwd=source,
                          preexec_fn=as_user, timeout=60)
    assert proc.returncode == 1
    assert proc.stderr.decode() == f"pstfdump: {path}: cannot open: Permission denied\n"
    assert b"Hello all," in proc.stdout, "the readable file after it was not shown"


def test_read_error(run_tool):
    # Opens for anyone, but reading at offset 0 (unmapped memory) fails with EIO.
    run = run_tool(["/proc/self/mem", "examples/short.pstf"])
    assert run.code == 1
    assert run.errtext() == "pstfdump: /proc/self/mem: read failed: Input/output error\n"
    assert b"Hello all," in run.out, "the readable file after it was not shown"
    run = run_tool(["--format", "jsonl", "/proc/self/mem"])
    assert json.loads(run.text()) == {"file": "/proc/self/mem",
                                      "error": "read failed: Input/output error"}


# (arguments, run in the scratch directory beside a copy of the partial filter, pattern for the one
# line on standard error); {partial} is the partial filter, {short} examples/short.pstf's path.
BAD_FILTERS = [
    case("no such library", ["--filter", "no/such/libnone.so", "examples/short.pstf"], False,
         r"pstfdump: no/such/libnone\.so: cannot load filter: .*No such file or directory"),
    case("not a library", ["--filter", "examples/short.pstf", "examples/short.pstf"], False,
         r"pstfdump: examples/short\.pstf: cannot load filter: .*"),
    case("lacks an export", ["--filter", "{partial}", "examples/short.pstf"], False,
         r"pstfdump: {partial}: filter lacks export VwLocalUp"),
    case("lacks an export, --version", ["--version", "--filter", "{partial}"], False,
         r"pstfdump: {partial}: filter lacks export VwLocalUp"),
    # A name without a slash is a file in the working directory, not a loader search.
    case("name without a slash", ["--filter", "libtq_partial_filter.so", "{short}"], True,
         r"pstfdump: \./libtq_partial_filter\.so: filter lacks export VwLocalUp"),
]


@pytest.mark.parametrize("args, in_scratch, pattern", BAD_FILTERS)
def test_bad_filter(run_tool, source, partial_filter, tmp_path, args, in_scratch, pattern):
    shutil.copy(partial_filter, tmp_path / "libtq_partial_filter.so")
    short = os.path.join(source, "examples", "short.pstf")
    args = [a.format(partial=partial_filter, short=short) for a in args]
    run = run_tool(args, cwd=tmp_path if in_scratch else None)
    assert run.code == 1
    assert run.out == b""
    err = run.errtext()
    pattern = pattern.replace("{partial}", re.escape(partial_filter))
    assert err.count("\n") == 1 and re.fullmatch(pattern, err.rstrip("\n")), err


def test_filter_named_is_the_default(run_tool, tool):
    real = os.path.join(os.path.dirname(tool), "..", "lib", "libtq_pstf.so")
    named = run_tool(["--filter", real, "examples/short.pstf"])
    assert_ok(named, "--filter with the real filter")
    assert named.out == run_tool(["examples/short.pstf"]).out


def usage(*args):
    return pytest.param(list(args), id=" ".join(args) or "no arguments")


USAGE_ERRORS = [
    usage(),
    usage("--jobs", "0", "examples/short.pstf"),
    usage("--jobs", "many", "examples/short.pstf"),
    usage("--format", "xml", "examples/short.pstf"),
    usage("--bogus", "examples/short.pstf"),
    usage("--buffer-kb", "-1", "examples/short.pstf"),
    usage("--buffer-kb", "4294967296", "examples/short.pstf"),
    usage("--buffer-kb", "lots", "examples/short.pstf"),
    usage("--filter"),
    # A flag takes no value: "--no-text=false" must not quietly mean the opposite of its name.
    usage("--chunked=yes", "examples/short.pstf"),
    usage("--chunked=no", "examples/short.pstf"),
    usage("--no-text=false", "examples/short.pstf"),
    usage("--version=0"),
    usage("--jobs", "2", "--jobs=1025", "examples/short.pstf"),
    usage("-", "examples/short.pstf", "-"),
    usage("-0", "examples/short.pstf"),
    usage("--files-from", "-", "-"),
    usage("-j"),
    # Options that would do nothing, or that another undoes.
    usage("--reads", "examples/short.pstf"),
    usage("--reads", "--format", "csv", "examples/short.pstf"),
    usage("--reads", "--format", "events", "examples/short.pstf"),
    usage("--check", "--format", "json", "examples/short.pstf"),
    usage("--check", "--format", "text", "examples/short.pstf"),
    usage("--check", "--reads", "examples/short.pstf"),
    usage("--check", "--fields", "MAIL_TO", "examples/short.pstf"),
    usage("--format", "events", "--fields", "MAIL_TO", "examples/short.pstf"),
    usage("--list-fields", "examples/short.pstf"),
    usage("--list-fields", "--version"),
    usage("--list-fields", "--format", "csv"),
    usage("--version", "--check"),
    usage("-r"),
    usage("-r", "--files-from", "-"),
    usage("-r", "-"),
]


@pytest.mark.parametrize("args", USAGE_ERRORS)
def test_usage_error(run_tool, args):
    run = run_tool(args)
    assert run.code == 2
    assert run.out == b""
    err = run.errtext()
    assert err.startswith("pstfdump: ") and err.endswith("Run pstfdump --help for usage.\n"), err


# The first line says in plain words what is wrong.
USAGE_WORDS = [
    case("flag with a value", ["--chunked=yes", "x"], "pstfdump: --chunked takes no value"),
    case("unknown long option", ["--bogus", "x"], "pstfdump: unknown option --bogus"),
    case("unknown short option", ["-x", "x"], "pstfdump: unknown option -x"),
    case("value missing", ["--filter"], "pstfdump: --filter needs a value (PATH)"),
    case("number out of range", ["--jobs", "0", "x"],
         'pstfdump: --jobs takes a number from 1 to 1024, not "0"'),
    case("unknown format", ["--format", "xml", "x"],
         'pstfdump: --format takes text, json, jsonl, events, eml, mbox, csv or maildir, not "xml"'),
    case("no file", [], "pstfdump: no FILE given"),
    case("reads with text", ["--reads", "x"],
         "pstfdump: --reads adds the reads to json and jsonl, not to text"),
    case("check with a streaming format", ["--check", "--format", "json", "x"],
         "pstfdump: --check shows the notes alone, in a form of their own: --format json adds "
         "nothing to them (eml, mbox, maildir and csv add their conversion notes)"),
    case("maildir without -o", ["--format", "maildir", "x"],
         "pstfdump: --format maildir writes into a Maildir: give it as -o DIR"),
    case("maildir with --force", ["--format", "maildir", "--force", "-o", "d", "x"],
         "pstfdump: --force replaces nothing in a Maildir: each message gets a name of its own"),
    case("line ends for mbox", ["--format", "mbox", "--line-end", "crlf", "x"],
         "pstfdump: --line-end belongs with --format eml (mbox and maildir use line feeds)"),
    case("line ends of no kind", ["--format", "eml", "--line-end", "cr", "x"],
         'pstfdump: --line-end takes lf or crlf, not "cr"'),
    case("check with reads", ["--check", "--reads", "x"],
         "pstfdump: --check shows the notes alone: --reads does nothing with it"),
    case("check with fields", ["--check", "--fields", "MAIL_TO", "x"],
         "pstfdump: --check shows the notes alone: --fields does nothing with it (but with "
         "--format eml, mbox, maildir or csv, whose conversion notes are of the fields shown)"),
    case("fields with events", ["--format", "events", "--fields", "MAIL_TO", "x"],
         "pstfdump: --fields chooses what a document shows; events show every call the filter "
         "makes"),
    case("list-fields with a file", ["--list-fields", "x"],
         "pstfdump: --list-fields lists the field types and stops: it reads no FILE"),
    case("list-fields with version", ["--list-fields", "-V"],
         "pstfdump: --list-fields and --version each show one thing and stop: give one"),
    case("list-fields with a format", ["--list-fields", "--format", "csv"],
         "pstfdump: --list-fields lists the field types and stops: --format does nothing with it"),
    case("version with check", ["--version", "--check"],
         "pstfdump: --version without a FILE shows the versions and stops: --check does nothing "
         "with it"),
    case("-r with lists alone", ["-r", "--files-from", "list"],
         "pstfdump: -r walks the directories among the FILE arguments, and none is given"),
]


# What these rules leave alone: each option where it does something.
@pytest.mark.parametrize("args", [
    pytest.param(["--reads", "--format", "jsonl"], id="reads with jsonl"),
    pytest.param(["--check", "--chunked"], id="check of chunked reads"),
    pytest.param(["--check", "--no-text", "--buffer-kb", "1"], id="check of a host's settings"),
    pytest.param(["--version"], id="version with a file"),
    pytest.param(["--fields", "MAIL_TO", "--format", "csv"], id="fields with csv"),
    pytest.param(["-r", "--files-from", "/dev/null"], id="-r with a FILE and a list"),
])
def test_options_that_do_something_are_taken(run_tool, args):
    run = run_tool(args + ["examples/short.pstf"])
    assert run.code in (0, 3), f"exit {run.code}: {run.errtext()}"
    assert run.out, "nothing written"


@pytest.mark.parametrize("args, first", USAGE_WORDS)
def test_usage_error_words(run_tool, args, first):
    assert run_tool(args).errtext().split("\n")[0] == first


# ------------------------------------------------------------------------------------------------
# Help and version


@pytest.mark.parametrize("flag", ["--help", "-h"])
def test_help_names_every_option(run_tool, flag):
    run = run_tool([flag])
    assert_ok(run, flag)
    text = run.text()
    for needed in ("Usage: pstfdump [OPTIONS] FILE...", "--filter", "--format", "--buffer-kb",
                   "--chunked", "--no-text", "--jobs", "--version", "--check", "--reads",
                   "--files-from", "-0 ", "-r, --recursive", "--quiet", "Examples:",
                   "pstfdump examples/short.pstf", "Exit status", "  3  "):
        assert needed in text, f"{flag}: no {needed!r} in the help"


def test_help_examples_run_as_shown(run_tool, source, tmp_path):
    """Every example the help gives runs as shown; files it only stands for are the bundled
    ones."""
    text = run_tool(["--help"]).text()
    examples = text.split("Examples:\n", 1)[1].split("\n\n", 1)[0]
    stand_ins = {"message.pstf": ["examples/short.pstf"],
                 "mail/*.pstf": sorted(glob.glob("examples/*.pstf", root_dir=source))}
    ran = []
    for line in lines_of(examples + "\n"):
        words = shlex.split(line.split("|")[-1].split(">")[0])
        assert words and words[0] == "pstfdump", f"help example {line!r}"
        args = []
        for w in words[1:]:
            if w in stand_ins:
                args += stand_ins[w]
            elif "*" in w:
                args += sorted(glob.glob(w, root_dir=source))
            else:
                args.append(w)
        stdin = b""
        if "|" in line:  # what feeds the tool, with the bundled files for those it stands for
            feed = line.split("|")[0].replace("message.pstf", "examples/short.pstf")
            feed = feed.replace("find mail", "find examples")
            stdin = subprocess.run(feed, shell=True, cwd=source, capture_output=True,
                                   check=True).stdout
        out_dir = None
        if "-o" in args:  # writes into the directory after -o, here one in the scratch directory
            out_dir = os.path.join(tmp_path, args[args.index("-o") + 1])
            args[args.index("-o") + 1] = out_dir
        run = run_tool(args, stdin=stdin)
        if "--check" in args:  # the bundled documents have notes: exit status 3 says so
            assert run.code == 3 and run.err == b"", \
                f"help example {line.strip()!r}: exit {run.code}, stderr {run.err!r}"
        elif args[:2] in (["--format", f] for f in ("eml", "mbox", "csv", "maildir")):
            # A conversion tells on standard error what it could not carry: the bundled
            # short.pstf names its sender without an address.
            assert run.code == 0 and all(re.match(rb"[^:]+:\d+: MAIL_", l)
                                         for l in run.err.splitlines()), \
                f"help example {line.strip()!r}: exit {run.code}, stderr {run.err!r}"
        else:
            assert_ok(run, f"help example {line.strip()!r}")
        if out_dir:
            assert os.listdir(out_dir), f"help example {line.strip()!r} wrote nothing"
        else:
            assert run.out, f"help example {line.strip()!r} wrote nothing"
        ran.append(line)
    assert ran, f"no examples in the help: {text!r}"


def test_version(run_tool, source):
    with open(os.path.join(source, "CMakeLists.txt")) as f:
        project_version = re.search(r"project\(\w+ VERSION ([\d.]+)", f.read()).group(1)
    run = run_tool(["--version"])
    assert_ok(run, "--version")
    lines = lines_of(run.text())
    patterns = [
        re.escape(f"pstfdump {project_version}"),
        r"filter: .*/libtq_pstf\.so",
        re.escape("version marker: QLT_VER=8.5.4.7.1808200001"),
        r"built: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4} "
        r"([01]\d|2[0-3]):[0-5]\d:[0-5]\d",
        re.escape("format: 1301 xPST Fields File"),
    ]
    assert len(lines) == len(patterns), f"--version lines: {lines}"
    for line, pattern in zip(lines, patterns):
        assert re.fullmatch(pattern, line), f"--version line {line!r} does not match {pattern!r}"
    # With files, the report comes first and the files are read as usual.
    run = run_tool(["-V", "examples/short.pstf"])
    assert_ok(run, "-V with a file")
    assert run.text() == "\n".join(lines) + "\n" + run_tool(["examples/short.pstf"]).text()


# The parts of the manual page, the completion and the README made from the option table: the
# check sees a part that drifted, and writing puts back what the table makes.
DOC_PARTS = ["tools/pstfdump/pstfdump.1.in", "tools/pstfdump/pstfdump.bash-completion", "README.md"]


@pytest.mark.parametrize("path, committed, drifted", [
    pytest.param("tools/pstfdump/pstfdump.1.in", "\\fB\\-r\\fR, \\fB\\-\\-recursive\\fR\n", "",
                 id="an option gone from the manual page"),
    pytest.param("tools/pstfdump/pstfdump.bash-completion", " --recursive", "", id="completion"),
    pytest.param("README.md", "| `-r`, `--recursive` |", "| `-r` |", id="README"),
])
def test_option_docs_check_sees_drift(source, pstfdump_docs, tmp_path, path, committed, drifted):
    for part in DOC_PARTS:
        os.makedirs(tmp_path / os.path.dirname(part), exist_ok=True)
        shutil.copy(os.path.join(source, part), tmp_path / part)
    assert subprocess.run([pstfdump_docs, "check", tmp_path]).returncode == 0
    text = (tmp_path / path).read_text()
    assert committed in text
    (tmp_path / path).write_text(text.replace(committed, drifted, 1))
    check = subprocess.run([pstfdump_docs, "check", tmp_path], capture_output=True, text=True)
    assert check.returncode == 1 and path in check.stderr, check.stderr
    assert subprocess.run([pstfdump_docs, "write", tmp_path]).returncode == 0
    assert (tmp_path / path).read_text() == text


# ------------------------------------------------------------------------------------------------
# Standard input, many files, chunks, buffers


@pytest.mark.parametrize("example", EXAMPLES)
@pytest.mark.parametrize("fmt", ["text", "json", "events"])
def test_stdin(run_tool, source, fmt, example):
    path = f"examples/{example}.pstf"
    with open(os.path.join(source, path), "rb") as f:
        data = f.read()
    from_file = run_tool(["--format", fmt, path])
    from_pipe = run_tool(["--format", fmt, "-"], stdin=data)
    assert_ok(from_pipe, f"{fmt} {example} from standard input")
    a, b = from_file.text(), from_pipe.text()
    if fmt != "text":
        a = a.replace(json.dumps(path), '"-"', 1)
    # A pipe's size is known only at its end, after the events' first line.
    a = a.replace(f'"bytes":{len(data)}}}', '"bytes":null}', 1) if fmt == "events" else a
    assert a == b, "standard input differs from the file"
    # Standard input that is a file is read in place, its size known.
    with open(os.path.join(source, path), "rb") as f:
        redirected = run_tool(["--format", fmt, "-"], stdin=f, timeout=60)
    c = from_file.text()
    if fmt != "text":
        c = c.replace(json.dumps(path), '"-"', 1)
    assert redirected.text() == c, "standard input from a file differs from the file"


@pytest.fixture(scope="module")
def many_files(source, tmp_path_factory):
    """Examples, copies and generated documents of varied size, with failures among them."""
    work = tmp_path_factory.mktemp("many")
    rng = random.Random(4711)
    names = []
    for i, example in enumerate(EXAMPLES * 3):
        with open(os.path.join(source, "examples", f"{example}.pstf"), "rb") as f:
            names.append(write(work, f"{i:02d}-{example}.pstf", f.read()))
    pieces = [b'<begin_tag type="MAIL_TO">', b'<begin_tag type="MAIL_SUBJECT">', b"<end_tag>",
              b"<p>", b"</p>", b"\r\n", b"\n", "Grüße €".encode(), b"&amp;", b"plain words ",
              b'<begin_tag type="MAIL_X">']
    for i in range(24):
        # Sizes far apart, so that with several jobs the files finish out of argument order.
        count = rng.choice([0, 1, 10, 100, 800, 3000])
        data = b"".join(rng.choice(pieces) for _ in range(count))
        names.append(write(work, f"gen-{i:02d}.pstf", data))
    names.insert(7, os.path.join(work, "not-there.pstf"))
    names.insert(20, str(work))
    return names


@pytest.mark.parametrize("jobs", ["4", "16"])
@pytest.mark.parametrize("fmt", ["text", "jsonl", "events"])
def test_jobs_change_nothing(run_tool, many_files, fmt, jobs):
    base = run_tool(["--format", fmt, "--jobs", "1"] + many_files)
    assert base.code == 1, "two arguments cannot be read"
    assert base.errtext().count("\n") == 2, base.errtext()
    par = run_tool(["--format", fmt, "--jobs", jobs] + many_files)
    assert par.code == base.code
    assert par.err == base.err, "stderr differs from --jobs 1"
    assert par.out == base.out, "stdout differs from --jobs 1"


def test_jobs_keep_argument_order(run_tool, many_files):
    docs = [json.loads(line) for line in
            lines_of(run_tool(["--format", "jsonl", "--jobs", "4"] + many_files).text())]
    assert [d["file"] for d in docs] == many_files


def test_jobs_without_a_terminal_write_no_progress(run_tool, many_files):
    # Standard error is a pipe here.
    assert_ok(run_tool(["--jobs", "4"] + many_files[:7]), "--jobs 4 on readable files")


def strip_reads(doc):
    doc = dict(doc)
    for key in ("reads", "hostFile"):
        doc.pop(key)
    doc["counts"] = {k: v for k, v in doc["counts"].items() if k != "reads"}
    return doc


@pytest.mark.parametrize("name", [f"examples/{e}.pstf" for e in EXAMPLES] +
                         [f"gen-{i:02d}.pstf" for i in range(16, 24)])
def test_chunked_reads_change_nothing(run_tool, many_files, name):
    if name.startswith("gen-"):
        name = next(n for n in many_files if n.endswith("/" + name))
    one = json.loads(run_tool(["--format", "json", "--reads", name]).text())
    chunked_run = run_tool(["--format", "json", "--reads", "--chunked", name])
    assert_ok(chunked_run, f"--chunked {name}")
    chunked = json.loads(chunked_run.text())
    assert strip_reads(one) == strip_reads(chunked), \
        "fields, body, counts or notes change when read in chunks"
    assert len(one["reads"]) == 1, "one read expected without --chunked"
    # One break ends each read: the paragraph breaks, then the end of the document.
    assert len(chunked["reads"]) == one["counts"]["breaks"] + 1, \
        f"{len(chunked['reads'])} reads for {one['counts']['breaks']} breaks"
    positions = [c["saved"]["pos"] for c in chunked["reads"]]
    assert positions == sorted(positions) and positions[-1] == one["bytes"], \
        f"saved positions {positions[:10]}..."
    assert all(c["result"] == 1 for c in chunked["reads"]), "a read not stopped"

    # The call trace without the read boundaries is the same.
    def content(args):
        lines = lines_of(run_tool(["--format", "events"] + args + [name]).text())
        calls = [json.loads(line) for line in lines[1:]]
        return [(c["routine"], c["args"]) for c in calls
                if "routine" in c and c["routine"] != "SO_READSTART"]
    assert content([]) == content(["--chunked"]), "events differ when chunked"

    # The text with the tool's read lines taken out is the same.
    text = run_tool([name]).text()
    chunked_text = run_tool(["--chunked", name]).text()
    kept = "".join(line for line in lines_of(chunked_text, keepends=True)
                   if not line.startswith("\\ read "))
    assert kept == text, "text differs when chunked"


@pytest.fixture(scope="module")
def buffer_documents(run_tool, tmp_path_factory):
    """The examples and two generated documents, and their events and jsonl with the default
    buffer."""
    work = tmp_path_factory.mktemp("buffers")
    # Dense in elements of several bytes (tags, entities, multi-byte characters, CR LF), so that
    # almost every buffer boundary falls inside one, at every size below the file's.
    rng = random.Random(99)
    big = b"".join(rng.choice([b"<p>caf\xc3\xa9 &amp; cr\xc3\xa8me</p>\n",
                               b'<begin_tag type="MAIL_SUBJECT">\xe2\x82\xac 12<end_tag>\r\n',
                               b'<begin_tag type="MAIL_TO"', b">y<end_tag>", b"&lt;&quot;",
                               b"\xe4\xb8\xad", b"ab"])
                   for _ in range(1100))
    assert len(big) > 17 * 1024, f"the big file has {len(big)} bytes, not more than 16 KB"
    # And one full of what the notes are about, whose notes must not depend on the buffer either.
    noisy = b"".join(rng.choice([b"\xf0\x9f\x98\x80", b"\x80", b"&x", b"&lx;", b"\xed\xa0\x80",
                                 b'<begin_tag type="MAIL_NOPE">', b"<end_tag>", b"\xc3A", b"ok\n",
                                 b'<begin_tag type="MAIL_CC">'])
                     for _ in range(3000))
    names = [f"examples/{e}.pstf" for e in EXAMPLES] + [write(work, "big.pstf", big),
                                                        write(work, "noisy.pstf", noisy)]
    events = run_tool(["--format", "events"] + names)
    assert_ok(events, "default buffer")
    summary = run_tool(["--format", "jsonl", "--reads"] + names)
    assert_ok(summary, "default buffer")
    docs = [{k: v for k, v in json.loads(line).items() if k != "hostFile"}
            for line in lines_of(summary.text())]
    assert docs[-1]["counts"]["notes"] > 100, f"the noisy file has {docs[-1]['counts']} notes"
    return names, events.out, docs


# (option, read-buffer bytes the filter asks the host's Read for); 0 kilobytes gives no usable
# buffer, and the filter falls back on its default, as it does when the option is not given.
BUFFER_SIZES = [
    case("default", [], 2048),
    case("0 KB", ["--buffer-kb", "0"], 2048),
    case("1 KB", ["--buffer-kb", "1"], 1024),
    case("2 KB", ["--buffer-kb", "2"], 2048),
    case("7 KB", ["--buffer-kb", "7"], 7168),
    case("16 KB", ["--buffer-kb", "16"], 16384),
    case("4 MB", ["--buffer-kb", "4096"], 4096 * 1024),
]


@pytest.mark.parametrize("args, buffer", BUFFER_SIZES)
def test_buffer_size_changes_only_the_reads(run_tool, buffer_documents, args, buffer):
    names, events, docs = buffer_documents
    run = run_tool(["--format", "events"] + args + names)
    assert_ok(run, f"{args}")
    assert run.out == events, "the call trace depends on the buffer size"
    summary = run_tool(["--format", "jsonl", "--reads"] + args + names)
    for name, doc in zip(names, map(json.loads, lines_of(summary.text()))):
        host = doc["hostFile"]
        assert host["largestRead"] == buffer, \
            f"{name}: Read asked for {host['largestRead']} bytes, not {buffer}"
        # At least one Read for each buffer's worth of the file.
        least = -(-doc["bytes"] // buffer)
        assert host["reads"] >= least, f"{name}: {host['reads']} Reads, under {least}"
    got = [{k: v for k, v in json.loads(line).items() if k != "hostFile"}
           for line in lines_of(summary.text())]
    assert got == docs, "fields, body or notes depend on the buffer size"


# ------------------------------------------------------------------------------------------------
# The progress line and output errors


def run_on_terminal(tool, source, args, both=False, columns=None, feed=None):
    """Runs the tool with standard error (and with `both` standard output too) on a
    pseudo-terminal of `columns` columns; `feed(pipe)`, when given, writes standard input from a
    thread. Gives (exit status, standard output, what the terminal got)."""
    import fcntl
    import pty
    import struct
    import termios
    import threading
    master, slave = pty.openpty()
    if columns:
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    try:
        proc = subprocess.Popen([tool] + args,
                                stdin=subprocess.PIPE if feed else subprocess.DEVNULL,
                                stdout=slave if both else subprocess.PIPE, stderr=slave,
                                cwd=source)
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
    # The terminal turns each "\n" into "\r\n".
    return code, out, screen.decode("utf-8").replace("\r\n", "\n")


# A drawn progress line runs from a carriage return to the next one (or a line end), the spaces
# that wipe a longer line before it left out; each is one of the tool's (it counts files) and
# whole: files done, the file being read, rate, time left.
PROGRESS_DRAWN = re.compile(r"\r(pstfdump: \d+ of \d+ files[^\r\n]*?) *(?=[\r\n]|$)")
PROGRESS = re.compile(r"pstfdump: (\d+) of (\d+) files(?:, .*?)?, \d+\.\d MB/s"
                      r"(?:, (?:\d+ s|\d+:\d\d|\d+:\d\d:\d\d) left)?")
PROGRESS_NAMES = ["examples/short.pstf", "missing.pstf", "examples/quarterly-review.pstf",
                  "examples/ferry-booking.pstf"]


def test_no_progress_line_into_a_pipe(run_tool):
    piped = run_tool(PROGRESS_NAMES)
    assert piped.code == 1
    assert piped.errtext() == "pstfdump: missing.pstf: cannot open: No such file or directory\n"


@pytest.mark.parametrize("jobs", ["1", "3"])
def test_progress_line_on_a_terminal(run_tool, tool, source, jobs):
    piped = run_tool(PROGRESS_NAMES)
    code, out, screen = run_on_terminal(tool, source, ["--jobs", jobs] + PROGRESS_NAMES)
    assert code == 1
    assert out == piped.out, "standard output changes on a terminal"
    drawn = list(PROGRESS_DRAWN.finditer(screen))
    assert drawn, f"no progress line on the terminal: {screen!r}"
    for line in drawn:
        counts = PROGRESS.fullmatch(line.group(1))
        assert counts, f"not a whole progress line: {line.group(1)!r}"
        assert 0 <= int(counts.group(1)) <= 4 and counts.group(2) == "4", line.group(1)
    # The error has a line of its own: the progress line is wiped (spaces, then a carriage
    # return) before it, and the line is wiped again at the end.
    assert re.search(r"(^|\r *\r)pstfdump: missing\.pstf: cannot open: No such file or "
                     r"directory\n", screen), f"error mixed in: {screen!r}"
    assert re.match(r"\r *\r", screen[drawn[-1].end():]), \
        f"the progress line is left on the terminal: {screen!r}"


@pytest.mark.parametrize("jobs", ["1", "3"])
def test_progress_line_with_output_on_the_same_terminal(run_tool, tool, source, jobs):
    # The documents are never written onto the progress line, which is wiped before each write,
    # and they come out whole.
    piped = run_tool(PROGRESS_NAMES)
    _, _, screen = run_on_terminal(tool, source, ["--jobs", jobs] + PROGRESS_NAMES, both=True)
    drawn = PROGRESS_DRAWN.findall(screen)
    assert drawn, f"no progress line: {screen!r}"
    for line in drawn:
        assert PROGRESS.fullmatch(line), f"text written onto the progress line: {line!r}"
    shown = re.sub(r"\r *\r", "", PROGRESS_DRAWN.sub("", screen))
    # The error line follows the output of the files before the missing one.
    later = "\\ file examples/quarterly-review.pstf\n"
    want = piped.text().replace(later, piped.errtext() + later, 1)
    assert shown == want


def big_document(lines):
    """A generated document of `lines` message lines (about 100 bytes each), no notes in it."""
    line = (b'<begin_tag type="MAIL_SUBJECT">Line %d: caf\xc3\xa9 &amp; more<end_tag>\r\n'
            b"<p>Body text of the message, line %d.</p>\n")
    return b"".join(line % (i, i) for i in range(lines))


def slow_feed(pipe):
    """Writes four parts of a document to `pipe`, 0.4 s apart: a run that lasts over a second."""
    import time
    part = big_document(2000)
    for _ in range(4):
        pipe.write(part)
        pipe.flush()
        time.sleep(0.4)


def test_progress_of_a_pipe_shows_its_bytes(tool, source):
    # One document from a pipe that is written slowly, on a terminal 40 columns wide: the line
    # shows the bytes read so far of the file being read, and never wraps.
    code, out, screen = run_on_terminal(tool, source, ["--check", "--jobs", "1", "-"], columns=40,
                                        feed=slow_feed)
    assert code == 0 and out == b"-: no notes\n", f"exit {code}, out {out!r}"
    drawn = [m.group(0) for m in re.finditer(r"pstfdump: [^\r\n]*", screen)]
    with_bytes = [d for d in drawn if re.search(r"\d+\.\d MB", d.split("files", 1)[-1])]
    assert with_bytes, f"no line with the bytes of the file being read: {drawn}"
    assert all(len(d) <= 39 for d in drawn), f"a line wider than the terminal: {drawn}"


def test_progress_shows_the_time_left(tool, source):
    # A file, then a pipe written slowly: once a second has passed the files done tell the time
    # left, while the pipe's own size is not known.
    code, _, screen = run_on_terminal(tool, source, ["--check", "examples/short.pstf", "-"],
                                      columns=200, feed=slow_feed)
    assert code == 0, f"exit {code}"
    drawn = PROGRESS_DRAWN.findall(screen)
    assert all(PROGRESS.fullmatch(line) for line in drawn), drawn
    assert any(re.search(r", \d+ s left$", line) for line in drawn), drawn


@pytest.fixture(scope="module")
def long_named_document(tmp_path_factory):
    # Large enough that reading it outlasts a redraw (150 ms) even on a fast machine.
    return write(tmp_path_factory.mktemp("progress"),
                 "a-rather-long-name-for-a-document-that-wraps.pstf", big_document(2000) * 200)


@pytest.mark.parametrize("columns", [60, 200])
def test_progress_of_a_file_fits_the_terminal(tool, source, long_named_document, columns):
    # A file of known size shows its percent; a long name gives way first.
    _, _, screen = run_on_terminal(tool, source, ["--check", long_named_document], columns=columns)
    drawn = [m.group(0) for m in re.finditer(r"pstfdump: [^\r\n]*", screen)]
    assert all(len(d) <= columns - 1 for d in drawn), drawn
    if columns >= 200:
        assert re.search(r"MB of \d+\.\d MB \(\d+%\)", screen) or "1 of 1" in screen, \
            f"no percent shown: {screen!r}"


@pytest.mark.parametrize("fmt", ["text", "json", "jsonl", "events", "eml", "mbox", "csv"])
def test_write_error(tool, source, fmt):
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full to make writes to standard output fail")
    # The gathering formats write only once a document has ended, on a path of their own.
    with open("/dev/full", "wb") as full:
        proc = subprocess.run([tool, "--format", fmt, "examples/quarterly-review.pstf"],
                              stdout=full, stderr=subprocess.PIPE, cwd=source, timeout=60)
    assert proc.returncode == 1
    assert proc.stderr == b"pstfdump: cannot write to standard output: No space left on device\n"


# ------------------------------------------------------------------------------------------------
# Random input


@pytest.fixture(scope="module")
def random_files(tmp_path_factory):
    work = tmp_path_factory.mktemp("random")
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
        files.append(write(work, f"{i:02d}.bin", data))
    # A file name that is not UTF-8 either.
    odd = os.path.join(str(work).encode(), b"name-\xff\xfe.pstf")
    with open(odd, "wb") as f:
        f.write(b"<p>odd name</p>")
    files.append(odd.decode("utf-8", "surrogateescape"))
    return files


@pytest.mark.parametrize("fmt", ["text", "json", "jsonl", "events"])
def test_random_input_gives_valid_output(run_tool, random_files, fmt):
    run = run_tool(["--format", fmt, "--jobs", "4"] + random_files)
    assert_ok(run, f"{fmt} on random input")
    text = run.text()  # fails unless valid UTF-8
    if fmt == "text":
        assert "\x1b" not in text, "an escape character reached the text output"
        return
    values = [json.loads(line) for line in lines_of(text)] if fmt != "json" else json_stream(text)
    for v in values:
        strings_are_utf8(v)
    heads = [v for v in values if "file" in v]
    assert len(heads) == len(random_files), f"{len(heads)} file objects for {len(random_files)}"
    assert heads[-1]["file"].endswith("name-\\xFF\\xFE.pstf"), heads[-1]["file"]


def test_error_about_a_name_that_is_not_utf8(run_tool, tmp_path):
    missing = os.path.join(str(tmp_path).encode(), b"gone-\xc3.pstf").decode("utf-8",
                                                                             "surrogateescape")
    run = run_tool([missing])
    assert run.code == 1
    assert run.errtext().endswith("gone-\\xC3.pstf: cannot open: No such file or directory\n")


# ------------------------------------------------------------------------------------------------
# Notes


def note(data, *found):
    """A fixture and the notes it has, (offset, kind) each; named for the kinds."""
    return pytest.param(data, list(found), id=",".join(k for _, k in found) or "none")


NOTES = [
    note(b'ab<begin_tag type="MAIL_NOPE">v<end_tag>\n', (2, "unknown-field-type")),
    note(b"a<end_tag>b", (1, "stray-field-end")),
    note(b'x\n<begin_tag type="MAIL_CC">open', (2, "field-left-open")),
    note(b'<begin_tag type="MAIL_TO">a<begin_tag type="MAIL_CC">b<end_tag>', (27, "field-in-field")),
    note(b"ok \xff\x80\x80\x80\x80\x80\x80\x80 \x80", (3, "invalid-utf8"), (12, "invalid-utf8")),
    note(b"\xf0\x9f\x98\x80!", (0, "beyond-bmp")),
    note(b"R&D &lx;", (1, "not-an-entity"), (4, "not-an-entity")),
    note(b"\xef\xbb\xbfhi\n", (0, "byte-order-mark")),
    note(b"<p>clean &amp; tidy</p>\r\n\xc3\xa9\t<p>"),
]


@pytest.mark.parametrize("data, want", NOTES)
def test_notes(run_tool, tmp_path, data, want):
    path = write(tmp_path, "notes.pstf", data)
    doc = json.loads(run_tool(["--format", "json", path]).text())
    assert [(n["offset"], n["kind"]) for n in doc["notes"]] == want, doc["notes"]
    assert doc["counts"]["notes"] == len(want)
    check_run = run_tool(["--check", path])
    lines = lines_of(check_run.text())
    want_lines = [f"{path}:{o}: " for o, _ in want]
    assert [line[:len(p)] for line, p in zip(lines, want_lines)] == want_lines, lines
    assert len(lines) == len(want) + 1, lines
    summary = f"{path}: " + (f"{len(want)} note" + ("s" if len(want) > 1 else "")
                              if want else "no notes")
    assert lines[-1] == summary
    assert check_run.code == (3 if want else 0)
    text = run_tool([path]).text()
    assert [int(m) for m in re.findall(r"^\\ (\d+): ", text, re.M)] == [o for o, _ in want], text


def test_note_follows_the_line_it_concerns(run_tool):
    # The text line itself is left whole.
    run = run_tool(["-"], stdin=b"one &x two\nthree\n")
    assert run.text() == 'one x two\n\\ 4: "&x" is not an entity: the & is dropped\nthree\n'


@pytest.fixture
def noisy(tmp_path):
    return write(tmp_path, "noisy.pstf", b"\x80" * 150 + b"\n")


def test_notes_are_capped(run_tool, noisy):
    # The count of the rest is told.
    doc = json.loads(run_tool(["--format", "json", noisy]).text())
    assert len(doc["notes"]) == 100 and doc["counts"]["notes"] == 150, doc["counts"]
    lines = lines_of(run_tool(["--check", noisy]).text())
    assert len(lines) == 101 and lines[-1] == f"{noisy}: 150 notes, 50 not shown", lines[-3:]
    assert lines_of(run_tool([noisy]).text())[-1] == "\\ 50 more notes not shown", "text cap"


# Exit status: 3 when a file has a note, 0 when none has, and 1 over 3 when a file is missing.
CHECK_STATUS = [
    case("clean", ["clean"], 0),
    case("a note", ["clean", "noisy"], 3),
    case("a note and a missing file", ["noisy", "missing.pstf"], 1),
    case("a note with --jobs", ["--jobs", "3", "clean", "noisy", "clean"], 3),
]


@pytest.mark.parametrize("args, code", CHECK_STATUS)
def test_check_exit_status(run_tool, tmp_path, noisy, args, code):
    clean = write(tmp_path, "clean.pstf", b"fine\n")
    args = [{"clean": clean, "noisy": noisy}.get(a, a) for a in args]
    assert run_tool(["--check"] + args).code == code


def test_notes_do_not_change_the_exit_status_without_check(run_tool, noisy):
    assert_ok(run_tool([noisy]), "text of a file with notes")


# ------------------------------------------------------------------------------------------------
# Names from lists and directories


@pytest.fixture
def listed(tmp_path):
    """Three documents (one with a line end in its name), a file that is none, and two lists."""
    a = write(tmp_path, "list/a.pstf", b"alpha\n")
    b = write(tmp_path, "list/sub dir/b\nnewline.pstf", b"beta\n")
    c = write(tmp_path, "list/sub dir/c.pstf", b"<end_tag>gamma\n")
    write(tmp_path, "list/ignored.txt", b"not a document\n")
    return {"a": a, "b": b, "c": c, "top": os.path.join(tmp_path, "list"),
            "lines": write(tmp_path, "names.txt", f"{a}\n\n{c}\n".encode()),
            "nul": write(tmp_path, "names.nul", f"{a}\0{b}\0{c}\0".encode())}


def names_in(run):
    return [json.loads(line)["file"] for line in lines_of(run.text())]


def test_files_from_a_list(run_tool, listed):
    run = run_tool(["--format", "jsonl", "--files-from", listed["lines"]])
    assert_ok(run, "--files-from FILE")
    assert names_in(run) == [listed["a"], listed["c"]]


def test_files_from_standard_input_nul_separated(run_tool, listed):
    with open(listed["nul"], "rb") as f:
        run = run_tool(["--format", "jsonl", "-0", "--files-from", "-"], stdin=f.read())
    assert_ok(run, "-0 --files-from -")
    assert names_in(run) == [listed["a"], listed["b"].replace("\n", "\\x0A"), listed["c"]]


def test_files_from_come_where_the_list_stands(run_tool, listed):
    run = run_tool(["--format", "jsonl", listed["c"], "--files-from", listed["lines"]])
    assert names_in(run) == [listed["c"], listed["a"], listed["c"]]


def test_files_from_a_missing_list(run_tool):
    run = run_tool(["--files-from", "no-such-list"])
    assert run.code == 1
    assert run.errtext() == ("pstfdump: --files-from no-such-list: cannot open: "
                             "No such file or directory\n")


def test_recursive_takes_the_documents_under_a_directory(run_tool, listed):
    # Sorted; a directory without -r stays an error.
    run = run_tool(["--format", "jsonl", "-r", listed["top"]])
    assert_ok(run, "-r")
    assert names_in(run) == [listed["a"], listed["b"].replace("\n", "\\x0A"), listed["c"]]
    run = run_tool([listed["top"]])
    assert run.code == 1 and run.errtext().endswith("is a directory\n"), run.errtext()


def test_recursive_refuses_a_link_loop(run_tool, listed):
    # Followed with -L, a symbolic link back up the tree is refused with one line, and nothing is
    # read.
    os.symlink("..", os.path.join(listed["top"], "sub dir", "up"))
    run = run_tool(["-L", "-r", listed["top"]])
    assert run.code == 1 and run.out == b"", f"exit {run.code}, out {run.out!r}"
    assert run.errtext().count("\n") == 1 and "symbolic link loop" in run.errtext(), \
        run.errtext()


def test_quiet_silences_error_lines_not_the_status(run_tool, listed):
    run = run_tool(["-q", "missing.pstf", listed["a"]])
    assert run.code == 1 and run.err == b"" and run.out.endswith(b"alpha\n"), \
        f"exit {run.code}, err {run.err!r}"


# ------------------------------------------------------------------------------------------------
# Streaming, memory, spooled conversion


def test_text_streams(tool, source):
    # The tool writes as it reads: with a pipe that is still open, the start of the output is
    # there before the input has ended, so the tool cannot have held the document whole.
    import select
    import threading
    proc = subprocess.Popen([tool, "-"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=source)
    try:
        part = big_document(300)  # less than a pipe holds, so that writing it cannot block
        proc.stdin.write(part)
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        assert ready, "no output within 60 s while the input stays open"
        first = os.read(proc.stdout.fileno(), 4096)
        assert first.startswith(b"[MAIL_SUBJECT: Line 0: caf\xc3\xa9 & more]\n"), first[:80]
        assert proc.poll() is None, "the tool ended before its input did"

        def rest_of_input():
            for _ in range(2):
                proc.stdin.write(part)
            proc.stdin.close()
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
    assert code == 0, proc.stderr.read()
    assert out.count(b"[MAIL_SUBJECT: Line 299:") == 3, "not every line of the input came out"


def test_jsonl_streams(tool, source):
    # The object begins before the input ends.
    import select
    part = big_document(300)
    proc = subprocess.Popen([tool, "--format", "jsonl", "-"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, cwd=source)
    try:
        proc.stdin.write(part)
        proc.stdin.flush()
        ready, _, _ = select.select([proc.stdout], [], [], 60)
        assert ready, "no output while the input stays open"
        head = os.read(proc.stdout.fileno(), 40)
        assert head.startswith(b'{"file":"-","fields":[{"number":0'), head
        proc.stdin.close()
        doc = json.loads(head + proc.stdout.read())
        assert proc.wait(timeout=60) == 0 and len(doc["fields"]) == 300, "incomplete"
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def limited_run(tool, source, args, limit, **options):
    """Runs the tool in `limit` bytes of address space."""
    import resource

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

    return subprocess.run([tool] + args, capture_output=True, cwd=source, preexec_fn=limited,
                          timeout=120, **options)


def test_out_of_memory(tool, source, tmp_path):
    # The filter's read buffer and the host file's window of 600 MB each, filled from a file that
    # has the bytes (a sparse one), do not fit in 1 GB of address space: the tool says so in one
    # line and exits with status 1.
    limit = 1 << 30
    probe = limited_run(tool, source, ["examples/short.pstf"], limit)
    if probe.returncode != 0:
        pytest.skip("the tool does not run in 1 GB of address space here (a sanitizer build): "
                    + probe.stderr.decode(errors="replace")[:200])
    sparse = tmp_path / "sparse.pstf"
    with open(sparse, "wb") as f:
        f.truncate(700 << 20)
    proc = limited_run(tool, source, ["--check", "--buffer-kb", "600000", str(sparse)], limit)
    assert proc.returncode == 1, proc.stderr
    assert proc.stderr == b"pstfdump: out of memory\n"


# A converted document waits in a temporary file, not in memory: one much larger than the address
# space the tool is given still comes out whole. Body lines are numbered; one field is larger
# than the tool keeps of any in memory.
SPOOL_LINES = 600_000
SPOOL_PAD = "the quick brown fox jumps over the dog"
SPOOL_FIELD = " ".join(f"w{i}" for i in range(300_000))
SPOOL_LIMIT = 12 << 20


@pytest.fixture(scope="module")
def spooled_document(tool, source, tmp_path_factory):
    probe = limited_run(tool, source, ["--format", "eml", "examples/short.pstf"], SPOOL_LIMIT)
    if probe.returncode != 0:
        pytest.skip("the tool does not run in 12 MB of address space here (a sanitizer build): "
                    + probe.stderr.decode(errors="replace")[:200])
    head = ('<begin_tag type="MAIL_SUBJECT">big one<end_tag>\n'
            f'<begin_tag type="MAIL_MESSAGE_CLASS">{SPOOL_FIELD}<end_tag>\n'
            '<begin_tag type="MAIL_TO">a@h.example<end_tag>\n')
    body = "".join(f"line {i} \u00e4 {SPOOL_PAD}\n" for i in range(SPOOL_LINES))
    doc = write(tmp_path_factory.mktemp("spooled"), "big.pstf", (head + body).encode())
    assert os.path.getsize(doc) > 2.5 * SPOOL_LIMIT, "the document is not large enough"
    return doc


def unfolded_header(message, name, line_end):
    block = message[:message.index(line_end * 2)].replace(line_end + b" ", b" ")
    for line in block.split(line_end):
        if line.startswith(name + b": "):
            return line[len(name) + 2:]
    return None


@pytest.mark.parametrize("fmt, line_end", [("eml", b"\r\n"), ("mbox", b"\n")])
def test_spooled_message(tool, source, spooled_document, fmt, line_end):
    proc = limited_run(tool, source, ["--format", fmt, spooled_document], SPOOL_LIMIT)
    assert proc.returncode == 0 and proc.stderr == b"", \
        f"exit {proc.returncode}, stderr {proc.stderr[:300]!r}"
    out = proc.stdout
    assert unfolded_header(out, b"X-MAIL_MESSAGE_CLASS", line_end) == SPOOL_FIELD.encode(), \
        "the large field's header is not its text"
    body = out[out.index(line_end * 2) + 2 * len(line_end):]
    lines = body.split(line_end)
    last = f"line {SPOOL_LINES - 1} =C3=A4 {SPOOL_PAD}".encode()
    assert lines[0] == f"line 0 =C3=A4 {SPOOL_PAD}".encode() and lines[SPOOL_LINES - 1] == last, \
        f"body from {lines[0]!r} to {lines[SPOOL_LINES - 1][:40]!r}"
    assert len(lines) == SPOOL_LINES + (2 if fmt == "mbox" else 1), f"{len(lines)} pieces of body"


def test_spooled_row(tool, source, spooled_document):
    import csv
    import io
    proc = limited_run(tool, source, ["--format", "csv", "--fields", "MAIL_MESSAGE_CLASS,body",
                                      spooled_document], SPOOL_LIMIT)
    assert proc.returncode == 0 and proc.stderr == b"", f"exit {proc.returncode} {proc.stderr!r}"
    csv.field_size_limit(1 << 30)
    rows = list(csv.reader(io.StringIO(proc.stdout.decode(), newline="")))
    assert len(rows) == 2 and rows[0] == ["file", "MAIL_MESSAGE_CLASS", "body"], f"{len(rows)} rows"
    assert rows[1][1] == SPOOL_FIELD, "the large field's cell is not its text"
    body_lines = rows[1][2].split("\n")
    assert len(body_lines) == SPOOL_LINES + 1, f"the body cell has {len(body_lines)} lines"
    assert body_lines[-2] == f"line {SPOOL_LINES - 1} \u00e4 {SPOOL_PAD}"


# Where the temporary file cannot be made or written, the document gets one error line and no
# output; a document small enough to stay in memory needs no file.
@pytest.fixture(scope="module")
def unspoolable(tmp_path_factory):
    """A document too large to stay in memory, and a directory that is not there."""
    work = tmp_path_factory.mktemp("spool-failure")
    return write(work, "big.pstf", b"line of the body\n" * 200_000), str(work / "no-such-directory")


def file_size_limit():
    import resource
    import signal
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


def run_with_tmpdir(tool, source, args, tmpdir, preexec=None):
    return subprocess.run([tool] + args, capture_output=True, cwd=source,
                          env=dict(os.environ, TMPDIR=tmpdir), preexec_fn=preexec, timeout=60)


@pytest.mark.parametrize("fmt", ["eml", "mbox", "csv"])
@pytest.mark.parametrize("tmpdir_there, preexec, reason", [
    case("no directory for it", False, None, "No such file or directory"),
    case("the file cannot grow", True, file_size_limit, "File too large"),
])
def test_spool_failure(tool, source, tmp_path, unspoolable, tmpdir_there, preexec, reason, fmt):
    big, missing = unspoolable
    proc = run_with_tmpdir(tool, source, ["--format", fmt, big],
                           str(tmp_path) if tmpdir_there else missing, preexec)
    expected = (f"pstfdump: {big}: cannot write a temporary file: {reason} "
                "(nothing written for it)\n").encode()
    assert proc.returncode == 1 and proc.stderr == expected, \
        f"exit {proc.returncode}, stderr {proc.stderr!r}"
    assert proc.stdout == (b"file,MAIL_FROM,MAIL_TO,MAIL_CC,MAIL_SUBJECT,MAIL_SUBMIT_TIME,"
                           b"date,MAIL_INTERNET_MESSAGE_ID,body\r\n" if fmt == "csv" else b"")


def test_spool_failure_with_output_dir(tool, source, tmp_path, unspoolable):
    big, missing = unspoolable
    out_dir = os.path.join(tmp_path, "out")
    proc = run_with_tmpdir(tool, source, ["--format", "eml", "-o", out_dir, big,
                                          "examples/short.pstf"], missing)
    assert proc.returncode == 1 and os.listdir(out_dir) == ["short.eml"], \
        f"exit {proc.returncode}, files {os.listdir(out_dir)}"


def test_small_document_needs_no_spool_file(tool, source, unspoolable):
    _, missing = unspoolable
    proc = run_with_tmpdir(tool, source, ["--format", "eml", "examples/short.pstf"], missing)
    assert proc.returncode == 0 and b"MIME-Version: 1.0" in proc.stdout, f"exit {proc.returncode}"
