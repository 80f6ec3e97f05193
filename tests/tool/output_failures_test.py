"""What pstfdump does when what a document needs cannot be had: a temporary file that cannot be
made, written or read back, a file that changes size while it is read, a limit on open files.
Each failure gives one line on standard error naming the file and the reason and exit status 1;
an output that is not whole is never passed on as whole (with -o, nothing is committed).

Failures are made without privileges: a $TMPDIR that does not exist, a file size limit (which
makes a write fail as a full disk does), a stopped process whose input is cut short, a low limit
on descriptors. Fixtures come from tests/conftest.py.
"""

import json
import mailbox
import os
import re
import resource
import signal
import subprocess
import threading
import time

import pytest

SUBJECT = b'<begin_tag type="MAIL_SUBJECT">%s<end_tag>\n'


def case(what, *values):
    return pytest.param(*values, id=what)


def document(subject, body_line, count):
    return SUBJECT % subject + body_line * count


def write(directory, name, data):
    path = os.path.join(str(directory), name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def file_size_limit(limit):
    """A preexec_fn: writes past `limit` bytes fail with EFBIG, as on a full disk."""
    def apply():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


def run(tool, source, args, tmpdir=None, preexec=None, timeout=120):
    env = dict(os.environ)
    if tmpdir is not None:
        env["TMPDIR"] = tmpdir
    proc = subprocess.run([tool, *args], capture_output=True, cwd=source, env=env,
                          preexec_fn=preexec, timeout=timeout)
    return proc.returncode, proc.stdout, proc.stderr.decode(errors="replace")


def error_lines(err):
    return [line for line in err.split("\n") if line]


def names_in_dir(directory):
    """Everything in `directory`, hidden names (a temporary file would be one) included."""
    found = []
    for root, dirs, files in os.walk(directory):
        found += [os.path.relpath(os.path.join(root, n), directory) for n in dirs + files]
    return sorted(found)


# ------------------------------------------------------------------------------------------------
# A temporary file that cannot be had: the json body, and the output of a file read ahead of its
# turn with --jobs.


@pytest.fixture(scope="module")
def docs(tmp_path_factory):
    """Documents whose body (json) or output (--jobs) must wait in a temporary file, and small ones
    that wait in memory."""
    work = tmp_path_factory.mktemp("failures")
    made = {
        "big": write(work, "big.pstf", document(b"big", b"body line of text\n", 100_000)),
        "small": write(work, "small.pstf", document(b"small", b"short body\n", 3)),
    }
    made["missing"] = str(work / "no-such-directory")
    return made


def failure_line(path, reason):
    return re.compile(re.escape(f"pstfdump: {path}: ") + r"cannot (write|read back) a temporary "
                      r"file: " + re.escape(reason) + r"( \(.*\))?")


JSON_BODY_FAILURES = [
    case("json, no directory for the body", "json", "missing", None, "No such file or directory"),
    case("jsonl, no directory for the body", "jsonl", "missing", None, "No such file or directory"),
    case("json, the body's file cannot grow", "json", "tmp", 1 << 20, "File too large"),
    case("jsonl, the body's file cannot grow", "jsonl", "tmp", 1 << 20, "File too large"),
]


@pytest.mark.parametrize("fmt, tmpdir, limit, reason", JSON_BODY_FAILURES)
def test_json_body_that_cannot_wait(tool, source, docs, tmp_path, fmt, tmpdir, limit, reason):
    # One line naming the file, exit 1, and an object that says it is not whole: "error" set, no
    # paragraph of the body given as if it were all of it. Standard output is not blamed.
    where = docs["missing"] if tmpdir == "missing" else str(tmp_path)
    preexec = file_size_limit(limit) if limit else None
    code, out, err = run(tool, source, ["--format", fmt, docs["big"], docs["small"]], where,
                         preexec)
    assert code == 1, f"exit {code}, stderr {err!r}"
    lines = error_lines(err)
    assert len(lines) == 1 and failure_line(docs["big"], reason).fullmatch(lines[0]), lines
    objects = [json.loads(v) for v in out.decode().split("\n") if v] if fmt == "jsonl" else \
        list(json_values(out.decode()))
    assert [o["file"] for o in objects] == [docs["big"], docs["small"]]
    big, small = objects
    assert reason in big.get("error", ""), big.keys()
    assert big.get("body", []) == [], "a part of the body given as if it were all of it"
    assert "error" not in small and small["body"] == ["short body"] * 3, small


def json_values(text):
    decoder = json.JSONDecoder()
    i = 0
    while True:
        while i < len(text) and text[i].isspace():
            i += 1
        if i == len(text):
            return
        value, i = decoder.raw_decode(text, i)
        yield value


def test_json_body_that_cannot_wait_is_not_committed(tool, source, docs, tmp_path):
    out_dir = tmp_path / "out"
    code, out, err = run(tool, source, ["--format", "json", "-o", str(out_dir), docs["big"],
                                        docs["small"]], docs["missing"])
    assert code == 1 and len(error_lines(err)) == 1, f"exit {code}, stderr {err!r}"
    assert failure_line(docs["big"], "No such file or directory").fullmatch(error_lines(err)[0])
    assert names_in_dir(out_dir) == ["small.json"], names_in_dir(out_dir)


# Small documents wait in memory: no temporary file is made for them, in any format or with
# --jobs, so a $TMPDIR that is not there changes nothing.
SMALL_NEEDS_NO_FILE = [
    case("json", ["--format", "json"]),
    case("jsonl --reads", ["--format", "jsonl", "--reads"]),
    case("json --jobs 2", ["--format", "json", "--jobs", "2"]),
    case("mbox --jobs 3", ["--format", "mbox", "--jobs", "3"]),
    case("text --jobs 2", ["--format", "text", "--jobs", "2"]),
]


@pytest.mark.parametrize("args", SMALL_NEEDS_NO_FILE)
def test_small_documents_need_no_temporary_file(tool, source, docs, args):
    files = [os.path.join(source, "examples", n) for n in
             ("short.pstf", "quarterly-review.pstf", "ferry-booking.pstf")]
    code, out, err = run(tool, source, args + files, docs["missing"])
    assert code == 0, f"exit {code}, stderr {err!r}"
    # The same as without --jobs and with a $TMPDIR (stderr: the converters' notes, if any).
    usual = run(tool, source, [a for a in args if a not in ("--jobs", "2", "3")] + files)
    assert (code, out, err) == usual


# With --jobs, a file's output that cannot be kept whole until its turn is not passed on: the
# other files' outputs stand as they are, and each file left out is named. In each row the large
# documents' output is more than the file size limit allows, while what the format itself keeps
# of them until their end (a message's body, a json body) fits: the output of the file read ahead
# is what fails.
JOBS_FAILURES = [
    case("mbox: a body that grows threefold in quoted-printable", "mbox",
         SUBJECT % b"doc %d" + "é".encode() * 20 * 1400),
    case("jsonl: a large field", "jsonl",
         SUBJECT % (b"doc %d " + b"x" * 150_000) + b"short body\n"),
    case("text: a large body", "text", SUBJECT % b"doc %d" + b"a line of the body\n" * 8000),
]


@pytest.mark.parametrize("fmt, large", JOBS_FAILURES)
def test_jobs_output_that_cannot_wait(tool, source, tmp_path, fmt, large):
    files = [write(tmp_path, f"m{i}.pstf", document(b"doc %d" % i, b"short body\n", 3) if i % 2 == 0
                   else large.replace(b"%d", b"%d" % i, 1)) for i in range(4)]
    code, out, err = run(tool, source, ["--format", fmt, "--jobs", "2"] + files, str(tmp_path),
                         file_size_limit(100 * 1024))
    alone = [run(tool, source, ["--format", fmt, f])[1] for f in files[0::2]]
    both = run(tool, source, ["--format", fmt] + files[0::2])[1]
    assert code == 1, f"exit {code}, stderr {err!r}"
    lines = error_lines(err)
    assert len(lines) == 2, lines
    for line, path in zip(lines, files[1::2]):
        assert failure_line(path, "File too large").fullmatch(line), line
    if fmt == "mbox":
        subjects = [str(m["Subject"]) for m in mailbox.mbox(write(tmp_path, "out.mbox", out))]
        assert subjects == ["doc 0", "doc 2"], subjects
    if fmt == "jsonl":
        objects = [json.loads(v) for v in out.decode().split("\n") if v]
        assert [o["file"] for o in objects] == files
        assert [sorted(o) for o in objects[1::2]] == [["error", "file"]] * 2, objects[1::2]
        assert [json.dumps(o, separators=(",", ":")).encode() + b"\n"
                for o in objects[0::2]] == alone
    else:
        assert out == both


# ------------------------------------------------------------------------------------------------
# A file whose size changes while it is read: a failure of that file wherever the output is a
# file (a converted message or row, anything under -o), a note where the output is a view.


@pytest.fixture(scope="module")
def shrinking(tmp_path_factory):
    """A document of 18 MB, rewritten whole before each use."""
    work = tmp_path_factory.mktemp("shrink")
    data = (document(b"subject", b"line of body text\n", 1_000_000) +
            b'<begin_tag type="MAIL_TO">late@x.example<end_tag>\n')
    return str(work / "doc.pstf"), data


def bytes_read(pid):
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def run_cut_short(tool, source, args, path, data, cut_to=1_000_000):
    """Runs the tool on `path`, which holds `data`; once it has read a few MB of it, stops it,
    cuts the file to `cut_to` bytes and lets it go on. Its output is drained meanwhile, so that
    a full pipe does not hold it up."""
    with open(path, "wb") as f:
        f.write(data)
    proc = subprocess.Popen([tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            cwd=source)
    got = {}
    drains = [threading.Thread(target=lambda k, s: got.__setitem__(k, s.read()), args=(k, s))
              for k, s in (("out", proc.stdout), ("err", proc.stderr))]
    for d in drains:
        d.start()
    try:
        deadline = time.monotonic() + 60
        while bytes_read(proc.pid) < 3_000_000:
            assert proc.poll() is None, "the tool ended before the file was cut"
            assert time.monotonic() < deadline, "the tool read nothing in 60 s"
            time.sleep(0.0005)
        proc.send_signal(signal.SIGSTOP)
        os.truncate(path, cut_to)
        proc.send_signal(signal.SIGCONT)
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        for d in drains:
            d.join()
    return proc.returncode, got["out"], got["err"].decode(errors="replace")


SIZE_CHANGES = [
    # (format, with -o, exit status, an output)
    case("eml -o", "eml", True, 1, False),
    case("csv -o", "csv", True, 1, False),
    case("json -o", "json", True, 1, False),
    case("text -o", "text", True, 1, False),
    case("eml", "eml", False, 1, False),
    case("mbox", "mbox", False, 1, False),
    case("csv", "csv", False, 1, "header only"),
    case("json, a view", "json", False, 0, True),
    case("text, a view", "text", False, 0, True),
]


@pytest.mark.parametrize("fmt, to_dir, code, output", SIZE_CHANGES)
def test_size_change_while_read(tool, source, shrinking, tmp_path, fmt, to_dir, code, output):
    path, data = shrinking
    out_dir = tmp_path / "out"
    args = ["--format", fmt] + (["-o", str(out_dir)] if to_dir else []) + [path]
    got, out, err = run_cut_short(tool, source, args, path, data)
    assert got == code, f"exit {got}, stderr {err!r}"
    if code == 1:
        lines = error_lines(err)
        assert len(lines) == 1 and lines[0].startswith(f"pstfdump: {path}: the file's size "
                                                       "changed while it was read"), lines
        assert lines[0].endswith("(nothing written for it)"), lines
    else:
        assert err == ""
    if to_dir:
        assert names_in_dir(out_dir) == [], names_in_dir(out_dir)
    elif output == "header only":
        assert out.count(b"\r\n") == 1 and out.startswith(b"file,"), out[:200]
    elif output:
        assert b"the file's size changed while it was read" in out
    else:
        assert out == b"", out[:200]


# ------------------------------------------------------------------------------------------------
# The limit on open descriptors


def descriptor_limit(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
    return apply


@pytest.fixture(scope="module")
def spilling_files(tmp_path_factory):
    """Files whose json bodies and outputs wait in temporary files with --jobs."""
    work = tmp_path_factory.mktemp("descriptors")
    return [write(work, f"{i:03d}.pstf", document(b"n %d" % i, b"a line of the body\n", 4000))
            for i in range(120)]


@pytest.mark.parametrize("jobs", ["64", "1024"])
def test_jobs_within_the_descriptor_limit(tool, source, spilling_files, tmp_path, jobs):
    # Every file is read, however many jobs are asked for under a low limit.
    code, out, err = run(tool, source, ["--format", "jsonl", "--jobs", jobs] + spilling_files,
                         str(tmp_path), descriptor_limit(64))
    assert code == 0 and err == "", f"exit {code}, stderr {err[:500]!r}"
    objects = [json.loads(v) for v in out.decode().split("\n") if v]
    assert [o["file"] for o in objects] == spilling_files
    assert all(len(o["body"]) == 4000 for o in objects)
