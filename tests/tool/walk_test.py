"""-r walks a directory as find does by default: symbolic links are not followed (-L follows them,
each directory visited once), only regular files whose names end in .pstf, in any case, are
taken, and the other entries a reader would have expected it to take are named, one line each.
Fixtures come from tests/conftest.py.
"""

import json
import os
import time

import pytest

DOC = b"<p>text</p>\n"


def case(what, *values):
    return pytest.param(*values, id=what)


def make(root, tree):
    """Makes `tree` under `root`: name -> bytes (a file), "dir", "fifo", or
    ("link", target)."""
    for name, what in tree.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if what == "dir":
            os.makedirs(path, exist_ok=True)
        elif what == "fifo":
            os.mkfifo(path)
        elif isinstance(what, tuple):
            os.symlink(what[1], path)
        else:
            with open(path, "wb") as f:
                f.write(what)


# (tree under "top", with -L, the files read below top, the entries named in a line each with
# the words that line holds)
WALKS = [
    case("a link to a directory is not followed",
         {"top/a.pstf": DOC, "top/link": ("link", "../other"), "other/b.pstf": DOC}, False,
         ["a.pstf"], {"link": "a symbolic link, not followed (-L follows links)"}),
    case("-L follows a link to a directory",
         {"top/a.pstf": DOC, "top/link": ("link", "../other"), "other/b.pstf": DOC}, True,
         ["a.pstf", "link/b.pstf"], {}),
    case("-L walks a directory reached twice once",
         {"top/x": ("link", "../shared"), "top/y": ("link", "../shared"),
          "shared/s.pstf": DOC}, True, ["x/s.pstf"], {}),
    case("a link named .pstf to a device is not read",
         {"top/mail.pstf": ("link", "/dev/urandom")}, False, [],
         {"mail.pstf": "a symbolic link, not followed"}),
    case("-L does not read a device either",
         {"top/mail.pstf": ("link", "/dev/urandom")}, True, [],
         {"mail.pstf": "a character device, not read (-r reads regular files only)"}),
    case("a named pipe is not opened", {"top/q.pstf": "fifo"}, False, [],
         {"q.pstf": "a named pipe, not read (-r reads regular files only)"}),
    case("-L does not open a named pipe", {"top/q.pstf": "fifo", "top/r.pstf": DOC}, True,
         ["r.pstf"], {"q.pstf": "a named pipe, not read"}),
    case("a link to a file is not followed",
         {"top/l.pstf": ("link", "../real.pstf"), "real.pstf": DOC}, False, [],
         {"l.pstf": "a symbolic link, not followed"}),
    case("-L reads a link to a file",
         {"top/l.pstf": ("link", "../real.pstf"), "real.pstf": DOC}, True, ["l.pstf"], {}),
    case("-L names a link that leads nowhere", {"top/gone.pstf": ("link", "../nothing")}, True,
         [], {"gone.pstf": "a symbolic link that leads nowhere, not read"}),
    case(".pstf in any case",
         {"top/A.PSTF": DOC, "top/b.Pstf": DOC, "top/c.pstfx": DOC, "top/d.txt": DOC}, False,
         ["A.PSTF", "b.Pstf"], {}),
    case("what is not a document is passed over without a word",
         {"top/notes.txt": ("link", "/dev/urandom"), "top/p": "fifo", "top/x.pstf": DOC}, False,
         ["x.pstf"], {}),
    case("a directory named .pstf is walked", {"top/box.pstf/m.pstf": DOC}, False,
         ["box.pstf/m.pstf"], {}),
]


@pytest.mark.parametrize("tree, follow, taken, named", WALKS)
def test_walk(run_tool, tmp_path, tree, follow, taken, named):
    make(str(tmp_path), tree)
    top = str(tmp_path / "top")
    args = ["--format", "jsonl", "-r", top] + (["-L"] if follow else [])
    run = run_tool(args, timeout=20)
    assert run.code == 0, f"exit {run.code}, stderr {run.errtext()!r}"
    read = [json.loads(line)["file"] for line in run.text().splitlines()]
    assert read == [os.path.join(top, t) for t in taken]
    lines = run.errtext().splitlines()
    assert len(lines) == len(named), lines
    for line, (name, words) in zip(lines, sorted(named.items())):
        assert line.startswith(f"pstfdump: {os.path.join(top, name)}: ") and words in line, line
    # -q takes the lines away, not the walk.
    quiet = run_tool(args + ["-q"], timeout=20)
    assert quiet.code == 0 and quiet.err == b"" and quiet.out == run.out


def test_links_that_fan_out_are_walked_once(run_tool, tmp_path):
    # Two links per level to the next directory: 2^22 paths through 23 directories. -L walks each
    # directory once; without it, no link is followed.
    levels = 22
    for i in range(levels + 1):
        (tmp_path / f"d{i}").mkdir()
    for i in range(levels):
        for side in "lr":
            os.symlink(f"../d{i + 1}", tmp_path / f"d{i}" / side)
    (tmp_path / f"d{levels}" / "x.pstf").write_bytes(DOC)
    start = time.monotonic()
    run = run_tool(["--check", "-L", "-r", str(tmp_path / "d0")], timeout=20)
    assert run.code == 0, run.errtext()
    assert run.text().count(": no notes\n") == 1, run.text()
    assert time.monotonic() - start < 10
    run = run_tool(["--check", "-r", str(tmp_path / "d0")], timeout=20)
    assert run.code == 0 and run.out == b"", run.errtext()
    assert len(run.errtext().splitlines()) == 2


def test_the_directory_named_may_be_a_link(run_tool, tmp_path):
    # The user's own word: followed, as find follows a link given as its starting point with a
    # slash after it.
    make(str(tmp_path), {"real/a.pstf": DOC, "named": ("link", "real")})
    run = run_tool(["--format", "jsonl", "-r", str(tmp_path / "named")])
    assert run.code == 0 and run.err == b"", run.errtext()
    assert [json.loads(v)["file"] for v in run.text().splitlines()] == \
        [str(tmp_path / "named" / "a.pstf")]


def test_follow_belongs_with_recursive(run_tool, tmp_path):
    run = run_tool(["-L", str(tmp_path)])
    assert run.code == 2 and "-L belongs with -r" in run.errtext(), run.errtext()
