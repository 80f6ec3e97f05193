"""Standard input is read once, from where it stands, and the host's window is sized by what is
read, not by the read buffer asked for. Fixtures come from tests/conftest.py.
"""

import json
import os
import subprocess

import pytest

DOC = b'<begin_tag type="MAIL_SUBJECT">real<end_tag>\n<p>body</p>\n'


def case(what, *values):
    return pytest.param(*values, id=what)


@pytest.fixture
def doc(tmp_path):
    path = tmp_path / "a.pstf"
    path.write_bytes(DOC)
    return str(path)


# (where "-" stands: in the arguments and in a list; the list's own contents)
STDIN_TWICE = [
    case("in a list and among the arguments", ["--files-from", "LIST", "-"], b"-\n"),
    case("in the list read from standard input", ["--files-from", "-"], b"DOC\n-\n"),
    case("twice in one list", ["--files-from", "LIST"], b"-\nDOC\n-\n"),
    case("twice in a NUL-separated list", ["-0", "--files-from", "LIST"], b"-\0-\0"),
]


@pytest.mark.parametrize("args, listed", STDIN_TWICE)
def test_standard_input_named_twice(run_tool, tmp_path, doc, args, listed):
    # A second read would give an empty document: refused as on the command line, before any
    # file is read.
    listing = tmp_path / "list"
    listing.write_bytes(listed.replace(b"DOC", doc.encode()))
    args = [str(listing) if a == "LIST" else a for a in args]
    stdin = listing.read_bytes() if args[-1] == "-" and args[-2] == "--files-from" else DOC
    run = run_tool(["--format", "jsonl", *args], stdin=stdin)
    assert run.code == 2 and run.out == b"", f"exit {run.code}, out {run.out[:200]!r}"
    assert run.errtext().startswith("pstfdump: - (standard input) given more than once"), \
        run.errtext()


def test_standard_input_once_in_a_list(run_tool, tmp_path, doc):
    listing = tmp_path / "list"
    listing.write_bytes(f"{doc}\n-\n".encode())
    run = run_tool(["--format", "jsonl", "--files-from", str(listing)], stdin=DOC)
    assert run.code == 0, run.errtext()
    objects = [json.loads(line) for line in run.text().splitlines()]
    assert [o["file"] for o in objects] == [doc, "-"]
    assert objects[0]["fields"] == objects[1]["fields"] and objects[1]["body"] == ["body"]


# Standard input on a regular file that the caller has read part of: the document is what
# follows, as cat - would give it, and the file's offset is left at its end, as a reader's is.
SKIPPED = b"SKIPPED HEADER LINE\n"
AT_OFFSET = [
    case("text", ["-"]),
    case("json", ["--format", "json", "-"]),
    case("check", ["--check", "-"]),
    case("jsonl --jobs 2 with a file", ["--format", "jsonl", "--jobs", "2", "DOC", "-"]),
]


@pytest.mark.parametrize("args", AT_OFFSET)
def test_standard_input_read_from_where_it_stands(tool, source, tmp_path, doc, args):
    stream = tmp_path / "stream"
    stream.write_bytes(SKIPPED + DOC)
    args = [doc if a == "DOC" else a for a in args]
    with open(stream, "rb", buffering=0) as f:
        assert f.read(len(SKIPPED)) == SKIPPED
        proc = subprocess.run([tool, *args], stdin=f, capture_output=True, cwd=source)
        after = os.lseek(f.fileno(), 0, os.SEEK_CUR)
    # The same as the document alone, given through a pipe.
    alone = subprocess.run([tool, *args], input=DOC, capture_output=True, cwd=source)
    assert proc.returncode == alone.returncode and proc.stderr == alone.stderr, proc.stderr
    assert proc.stdout == alone.stdout
    assert after == len(SKIPPED) + len(DOC)


# --buffer-kb N asks for a large read buffer; the host's window takes only what a read gives.
BUFFERS = [
    case("a file, 500 MB asked", ["--buffer-kb", "500000"], "file"),
    case("a pipe, 500 MB asked", ["--buffer-kb", "500000"], "pipe"),
    case("a file, 100 MB asked, json", ["--format", "json", "--buffer-kb", "100000"], "file"),
]


def peak_kib(tool, source, args, how):
    """Runs the tool on the small document; its peak resident memory in KiB."""
    feed = {"stdin": subprocess.PIPE} if how == "pipe" else {}
    proc = subprocess.Popen([tool, *args], cwd=source, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, **feed)
    if how == "pipe":
        proc.stdin.write(DOC)
        proc.stdin.close()
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    assert proc.returncode == 0 and err == b"", err
    assert b"real" in out
    return usage.ru_maxrss


@pytest.mark.parametrize("args, how", BUFFERS)
def test_window_sized_by_what_is_read(tool, source, doc, args, how):
    name = "-" if how == "pipe" else doc
    asked = peak_kib(tool, source, [*args, name], how)
    usual = peak_kib(tool, source, [a for a in args if not a.isdigit() and a != "--buffer-kb"] +
                     [name], how)
    # Far below the buffer asked for, which a window of that size would have filled (an
    # AddressSanitizer build marks an eighth of the filter's own buffer in its shadow memory).
    kib = int(args[args.index("--buffer-kb") + 1])
    assert asked < usual + kib // 4, f"{asked} KiB resident, {usual} with the usual buffer"
