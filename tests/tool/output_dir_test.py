"""Where -o DIR writes: every output beneath DIR and through no symbolic link planted in it, and
nothing left behind by a signal that ends the tool while it writes. Fixtures come from
tests/conftest.py.
"""

import os
import signal
import subprocess
import time

import pytest

DOC = b'<begin_tag type="MAIL_SUBJECT">hello<end_tag>\n<p>body</p>\n'


def case(what, *values):
    return pytest.param(*values, id=what)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    return path


def tree_of(directory):
    """Every name under `directory`, hidden ones included, with what each is."""
    found = {}
    for root, dirs, files in os.walk(directory):
        for n in dirs + files:
            path = os.path.join(root, n)
            kind = "link" if os.path.islink(path) else "dir" if os.path.isdir(path) else "file"
            found[os.path.relpath(path, directory)] = kind
    return found


# Each row plants something in DIR before a run over the tree `in/` (in/x.pstf,
# in/sub/y.pstf, in/a/b/z.pstf) with -r: links are made to `elsewhere/`, which holds a file that
# must not change. (plant: name in DIR -> target; --force; what DIR holds after, besides the
# planted; the lines on standard error, by what each names)
PLANTED = [
    case("a directory link on the way",
         {"sub": "../elsewhere"}, True, {"x.eml", "a", "a/b", "a/b/z.eml"}, ["out/sub"]),
    case("a directory link on the way, without --force",
         {"sub": "../elsewhere"}, False, {"x.eml", "a", "a/b", "a/b/z.eml"}, ["out/sub"]),
    case("a directory link two levels up the way",
         {"a": "../elsewhere"}, True, {"x.eml", "sub", "sub/y.eml"}, ["out/a"]),
    case("a link in the place of the output, replaced by --force",
         {"x.eml": "../elsewhere/y.eml"}, True, {"x.eml", "sub", "sub/y.eml", "a", "a/b",
                                                 "a/b/z.eml"}, []),
    case("a link in the place of the output, kept without --force",
         {"x.eml": "../elsewhere/y.eml"}, False, {"sub", "sub/y.eml", "a", "a/b", "a/b/z.eml"},
         ["out/x.eml"]),
    case("a dangling link in the place of the output",
         {"x.eml": "../elsewhere/new.eml"}, False, {"sub", "sub/y.eml", "a", "a/b", "a/b/z.eml"},
         ["out/x.eml"]),
]


@pytest.mark.parametrize("plant, force, made, refused", PLANTED)
def test_outputs_stay_beneath_the_directory(run_tool, tmp_path, plant, force, made, refused):
    for name in ("x.pstf", "sub/y.pstf", "a/b/z.pstf"):
        write(str(tmp_path / "in" / name), DOC)
    precious = write(str(tmp_path / "elsewhere" / "y.eml"), b"precious\n")
    out = tmp_path / "out"
    out.mkdir()
    for name, target in plant.items():
        os.symlink(target, out / name)
    args = ["--format", "eml", "-o", str(out), "-r", str(tmp_path / "in")]
    run = run_tool(args + (["--force"] if force else []))
    # Nothing outside DIR changed.
    assert tree_of(tmp_path / "elsewhere") == {"y.eml": "file"}
    with open(precious, "rb") as f:
        assert f.read() == b"precious\n"
    got = tree_of(out)
    for name in plant:
        if name in made:
            assert got.pop(name) == "file", f"{name}: the link was not replaced by a file"
        else:
            assert got.pop(name) == "link", f"{name}: the planted link is gone"
    assert set(got) == made - set(plant), f"DIR holds {sorted(got)}"
    assert not [n for n in got if os.path.basename(n).startswith(".")], got
    lines = run.errtext().splitlines()
    assert run.code == (1 if refused else 0), f"exit {run.code}, stderr {lines}"
    assert len(lines) == len(refused), lines
    for line, name in zip(lines, refused):
        assert f"{tmp_path / name}" in line, line
        if name.endswith(("sub", "/a")):
            assert "symbolic link" in line, line


def test_the_directory_named_may_be_a_link(run_tool, tmp_path):
    # DIR is the user's own word: a link there is followed, as any path given is.
    write(str(tmp_path / "in" / "x.pstf"), DOC)
    (tmp_path / "real").mkdir()
    os.symlink("real", tmp_path / "out")
    run = run_tool(["--format", "eml", "-o", str(tmp_path / "out"), str(tmp_path / "in/x.pstf")])
    assert run.code == 0 and run.err == b"", run.errtext()
    assert tree_of(tmp_path / "real") == {"x.eml": "file"}


# ------------------------------------------------------------------------------------------------
# Signals


def bytes_read(pid):
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """Documents whose output takes a while to write."""
    work = tmp_path_factory.mktemp("signals")
    body = "body line é\n".encode() * 400_000
    return [write(str(work / f"doc{i}.pstf"), DOC + body) for i in range(3)]


SIGNALS = [
    case("SIGINT, events", signal.SIGINT, ["--format", "events"]),
    case("SIGTERM, events", signal.SIGTERM, ["--format", "events"]),
    case("SIGHUP, text", signal.SIGHUP, ["--format", "text"]),
    case("SIGALRM, json", signal.SIGALRM, ["--format", "json"]),
    case("SIGTERM, events --jobs 3", signal.SIGTERM, ["--format", "events", "--jobs", "3"]),
    case("SIGINT, events --force over outputs there", signal.SIGINT,
         ["--format", "events", "--force"]),
    case("SIGTERM, a Maildir's tmp", signal.SIGTERM, ["--format", "maildir"]),
    case("SIGINT, a Maildir's tmp, --jobs 3", signal.SIGINT, ["--format", "maildir", "--jobs", "3"]),
]


@pytest.mark.parametrize("sig, args", SIGNALS)
def test_signal_leaves_no_temporary_file(tool, source, large, tmp_path, sig, args):
    out = tmp_path / "out"
    spill = tmp_path / "spill"
    spill.mkdir()
    before = {}
    if "--force" in args:
        out.mkdir()
        for path in large:
            name = os.path.basename(path).replace(".pstf", ".events.jsonl")
            write(str(out / name), b"old\n")
        before = tree_of(out)
    proc = subprocess.Popen([tool, *args, "-o", str(out), *large], cwd=source,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            env=dict(os.environ, TMPDIR=str(spill)),
                            preexec_fn=lambda: signal.signal(sig, signal.SIG_DFL))
    try:
        deadline = time.monotonic() + 60
        while bytes_read(proc.pid) < 2_000_000:
            assert proc.poll() is None, f"the tool ended first: {proc.stderr.read()!r}"
            assert time.monotonic() < deadline, "the tool read nothing in 60 s"
            time.sleep(0.001)
        proc.send_signal(sig)
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == -sig, f"exit {proc.returncode}: {proc.stderr.read()!r}"
    left = tree_of(out) if out.exists() else {}
    # Outputs finished before the signal may stand (in a Maildir, messages in new); nothing else.
    finished = {n for n in left if n.endswith((".events.jsonl", ".txt", ".json")) or
                n in ("tmp", "new", "cur") or n.startswith("new/")}
    assert set(left) - finished == set(), f"left in DIR: {sorted(left)}"
    if before:
        assert left == before, f"DIR was {before}, is {left}"
    assert tree_of(spill) == {}, f"left in TMPDIR: {tree_of(spill)}"
