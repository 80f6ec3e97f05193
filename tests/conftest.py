"""Fixtures for the pytest modules that run the built pstfdump (tests/tool, tests/convert).

CMake runs each module as one CTest test (pstf_add_pytest in tests/CMakeLists.txt) and gives
the paths as options; by hand, pass the same options:

    /usr/bin/python3 -m pytest tests/tool/tool_test.py --tool build/dev/bin/pstfdump --source .

Fixtures (session-wide unless said otherwise):

    tool            the built pstfdump, an absolute path (--tool)
    source          the project's source directory, absolute (--source); run_tool runs there
    run_tool        runs the tool: run_tool(args, stdin=b"", cwd=source, **subprocess options)
                    (stdin: bytes for a pipe, or a file object) gives a ToolRun (code, out, err as bytes; text() and errtext() decode them
                    strictly, so that output that is not UTF-8 fails the test)
    examples        the bundled documents examples/*.pstf, sorted, as absolute paths
    partial_filter  a library with only the first three of the filter's exports
                    (--partial-filter), for load errors; skips where none is given
    man_page        the manual page as built (--man); skips where none is given
    build_dir       the build tree, for cmake --install (--build); skips where none is given
    cmake           the cmake program that made the build tree (--cmake, default cmake)
    pstfdump_docs   the program that writes and checks what the option table makes
                    (--pstfdump-docs); skips where none is given
    bless           --bless: tests that compare with files in expected/ rewrite them instead,
                    to be read and checked by hand

Options of one module: --hostile-documents N and --hostile-seed S, how many hostile documents
tests/convert/hostile_test.py makes and from what seed (a big run: N in the thousands).

Modules that take the tool when they are imported (test_people, test_maildir, test_notes) read
the environment's PSTFDUMP, which CMake sets and --tool sets when it is not.

A scratch directory per test is pytest's tmp_path (CMake points --basetemp into the build tree).
"""

import dataclasses
import os
import subprocess

import pytest


def pytest_addoption(parser):
    group = parser.getgroup("pstfdump", "the built tool and what it is checked against")
    group.addoption("--tool", help="the built pstfdump")
    group.addoption("--source", help="the project's source directory")
    group.addoption("--partial-filter", help="a library lacking most of the filter's exports")
    group.addoption("--man", help="the manual page as built")
    group.addoption("--build", help="the build tree, for cmake --install")
    group.addoption("--cmake", default="cmake", help="the cmake that made the build tree")
    group.addoption("--pstfdump-docs", help="the built pstfdump_docs")
    group.addoption("--bless", action="store_true",
                    help="rewrite the expected outputs from the tool's, to check by hand")
    group.addoption("--hostile-documents", type=int, default=150,
                    help="how many hostile documents tests/convert/hostile_test.py makes")
    group.addoption("--hostile-seed", type=int, default=20261231,
                    help="the seed those documents are made from")


def pytest_configure(config):
    # Modules that take the tool at import time read PSTFDUMP, which CMake sets; run by hand,
    # --tool sets it for them too.
    tool = config.getoption("--tool")
    if tool:
        os.environ.setdefault("PSTFDUMP", os.path.abspath(tool))


def _required(request, option):
    value = request.config.getoption(option)
    if not value:
        raise pytest.UsageError(f"{option} is needed (CMake passes it; see tests/conftest.py)")
    return os.path.abspath(value)


def _optional(request, option, what):
    value = request.config.getoption(option)
    if not value:
        pytest.skip(f"no {option} given: {what} is not checked")
    return os.path.abspath(value)


@dataclasses.dataclass
class ToolRun:
    """What one run of the tool gave."""

    code: int
    out: bytes
    err: bytes

    def text(self):
        return self.out.decode("utf-8")  # strict: fails on invalid UTF-8

    def errtext(self):
        return self.err.decode("utf-8")


@pytest.fixture(scope="session")
def tool(request):
    return _required(request, "--tool")


@pytest.fixture(scope="session")
def source(request):
    return _required(request, "--source")


@pytest.fixture(scope="session")
def run_tool(tool, source):
    def run(args, stdin=b"", cwd=None, timeout=240, **options):
        # Bytes are written to a pipe; a file object is standard input itself.
        feed = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
        proc = subprocess.run([tool, *args], capture_output=True, cwd=cwd or source,
                              timeout=timeout, **feed, **options)
        return ToolRun(proc.returncode, proc.stdout, proc.stderr)

    return run


@pytest.fixture(scope="session")
def examples(source):
    directory = os.path.join(source, "examples")
    found = sorted(os.path.join(directory, n) for n in os.listdir(directory) if n.endswith(".pstf"))
    assert found, "no bundled documents"
    return found


@pytest.fixture(scope="session")
def partial_filter(request):
    return _optional(request, "--partial-filter", "loading a filter that lacks exports")


@pytest.fixture(scope="session")
def man_page(request):
    return _optional(request, "--man", "the manual page")


@pytest.fixture(scope="session")
def build_dir(request):
    return _optional(request, "--build", "installing from the build tree")


@pytest.fixture(scope="session")
def cmake(request):
    return request.config.getoption("--cmake")


@pytest.fixture(scope="session")
def pstfdump_docs(request):
    return _optional(request, "--pstfdump-docs", "what the option table makes")


@pytest.fixture(scope="session")
def bless(request):
    return request.config.getoption("--bless")
