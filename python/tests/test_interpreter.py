"""The module while the interpreter exits or a signal arrives: exit is clean whatever a read is
doing, Ctrl-C stops a read at once, and one iterator shared by threads loses nothing.

Each exit and signal case runs in an interpreter of its own, as a user's script would."""

import collections
import io
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import pstf

PRELUDE = textwrap.dedent(
    """
    import os, signal, subprocess, sys, threading, time
    import pstf

    DOC = b'<begin_tag type="MAIL_TO">a@b<end_tag>\\n' * 100000

    class Slow:
        # A file object that never ends and takes its time: a slow network, a pipe.
        def __init__(self):
            self.pos = 0
        def seekable(self):
            return False
        def seek(self, *a):
            raise OSError("no")
        def tell(self):
            return self.pos
        def read(self, n):
            time.sleep(0.001)
            self.pos += n
            return b"x" * n

    class Trickle:
        # A file that gives 4 KiB at a time, slowly.
        def __init__(self, f):
            self.f = f
        def read(self, n):
            time.sleep(0.001)
            return self.f.read(min(n, 4096))
        def seek(self, *a):
            return self.f.seek(*a)
        def tell(self):
            return self.f.tell()

    def in_daemon(work):
        threading.Thread(target=work, daemon=True).start()
        time.sleep(0.3)
    """
)

# What a script leaves running when it ends, and the interpreter must still exit with status 0.
AT_EXIT = {
    "events iterator kept in a global": "it = pstf.events(DOC); next(it)",
    "events iterator in a cycle": (
        "class H: pass\nh = H(); h.h = h; h.it = pstf.events(DOC); next(h.it); del h"
    ),
    "events iterator over a slow file object": "it = pstf.events(Slow()); next(it)",
    "events iterator over a child's pipe": (
        "p = subprocess.Popen([sys.executable, '-c', 'import sys, time\\n"
        "while True: sys.stdout.buffer.write(b\"<p>x</p>\\\\n\" * 10); sys.stdout.flush(); "
        "time.sleep(0.001)'], stdout=subprocess.PIPE)\n"
        "it = pstf.events(p.stdout); [next(it) for _ in range(100)]\n"
        "import atexit; atexit.register(p.kill)"
    ),
    "daemon thread in read of a slow file object": "in_daemon(lambda: pstf.read(Slow()))",
    "daemon thread in read_many of slow file objects": (
        "in_daemon(lambda: pstf.read_many([Slow() for _ in range(4)], jobs=4))"
    ),
    "daemon thread walking events of a slow file object": (
        "in_daemon(lambda: [e for e in pstf.events(Slow())])"
    ),
    "daemon thread reading again and again": (
        "in_daemon(lambda: [pstf.read_many([DOC] * 4, jobs=4) for _ in iter(int, 1)])"
    ),
}


def run_script(body, timeout=60):
    script = PRELUDE + textwrap.dedent(body) + "\nprint('exiting', flush=True)\n"
    return subprocess.run(
        [sys.executable, "-c", script],
        capture_output=True,
        text=True,
        timeout=timeout,
        env=dict(os.environ, PYTHONFAULTHANDLER="1"),
    )


@pytest.mark.parametrize("body", AT_EXIT.values(), ids=AT_EXIT.keys())
def test_exit_is_clean_whatever_a_read_is_doing(body):
    for _ in range(2):  # the threads race the exit: more than one round shows more
        done = run_script(body)
        assert done.returncode == 0 and "exiting" in done.stdout, done.stderr[-2000:]


LATE = textwrap.dedent(
    """
    import atexit
    def late():  # registered before pstf, so it runs after pstf's own exit hook
        for name, call in (("read", lambda: pstf.read(b"<p>x</p>")),
                           ("read_many", lambda: pstf.read_many([b"<p>x</p>"] * 3, jobs=2)),
                           ("events", lambda: list(pstf.events(b"<p>x</p>"))),
                           ("kept iterator", lambda: list(kept))):
            try:
                call()
                print(name, "read")
            except RuntimeError as e:
                print(name, "refused:", e)
    atexit.register(late)
    import pstf
    kept = pstf.events(b"<p>x</p>\\n" * 100000)
    next(kept)
    """
)


def test_reads_once_the_exit_has_begun_are_refused():
    # An atexit handler that runs after the module's own: nothing may read as if whole.
    done = subprocess.run([sys.executable, "-c", LATE], capture_output=True, text=True,
                          timeout=60)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert [line.split(" refused: ")[0] for line in lines] == [
        "read", "read_many", "events", "kept iterator"], lines
    assert all("the interpreter is exiting" in line for line in lines), lines


INTERRUPTED = {
    "read_many jobs=2": "pstf.read_many([path] * 30, jobs=2)",
    "read_many jobs=1": "pstf.read_many([path] * 30, jobs=1)",
    "read_many of file objects": "pstf.read_many([open(path, 'rb') for _ in range(30)], jobs=2)",
    # The signal comes while the caller is inside a file object's read, made for a worker.
    "read_many of slow file objects": (
        "pstf.read_many([Trickle(open(path, 'rb')) for _ in range(30)], jobs=2)"
    ),
    "events": "[e for e in pstf.events(path)]",
}


@pytest.mark.parametrize("call", INTERRUPTED.values(), ids=INTERRUPTED.keys())
def test_ctrl_c_stops_a_read_at_once(call, tmp_path):
    body = f"""
    path = {str(tmp_path / "big.pstf")!r}
    with open(path, "wb") as f:
        f.write(DOC * 5)
    tasks = len(os.listdir("/proc/self/task"))
    sent = []
    def interrupt():
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Timer(0.5, interrupt).start()
    try:
        {call}
        print("not interrupted")
    except KeyboardInterrupt:
        print("interrupted after", time.monotonic() - sent[0])
    time.sleep(0.05)
    # Nothing of the read goes on behind the caller's back, and the module reads on as before.
    print("threads left", len(os.listdir("/proc/self/task")) - tasks)
    print("fields", len(pstf.read_many([DOC, DOC], jobs=2)[1].fields))
    """
    done = run_script(body)
    out = done.stdout.split("\n")
    assert out[0].startswith("interrupted after"), (out, done.stderr[-3000:])
    assert float(out[0].split()[-1]) < 0.5, out
    assert out[1:3] == ["threads left 0", "fields 100000"], out


class Held(io.BytesIO):
    """Bytes that come only once `go` is set: the threads that share an iterator over them are
    all waiting inside it when the calls begin to come, many batches at once."""

    def __init__(self, data):
        super().__init__(data)
        self.go = threading.Event()

    def readinto(self, buffer):
        self.go.wait()
        return super().readinto(buffer)


@pytest.fixture
def busy_gil():
    """The threads take turns with the GIL far more often than usual, as on a busy machine."""
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    yield
    sys.setswitchinterval(interval)


def test_one_iterator_shared_by_threads_loses_nothing(busy_gil):
    doc = b"<p>%s</p>\n" % (b"some body text here " * 2000)
    expected = collections.Counter(pstf.events(doc))
    for _ in range(3):
        source = Held(doc)
        shared = pstf.events(source)
        seen = [collections.Counter() for _ in range(4)]

        def take(counter):
            for event in shared:
                counter[event] += 1

        threads = [threading.Thread(target=take, args=(c,)) for c in seen]
        for t in threads:
            t.start()
        time.sleep(0.2)
        source.go.set()
        for t in threads:
            t.join()
        assert sum(seen, collections.Counter()) == expected
