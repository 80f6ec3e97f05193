"""Shared fixtures: the built tool and the bundled examples, as CTest passes them."""

import json
import pathlib
import subprocess

import pytest


def pytest_addoption(parser):
    parser.addoption("--pstfdump", required=True, help="the built pstfdump, the reference host")
    parser.addoption("--examples", required=True, help="the directory of bundled documents")
    parser.addoption("--partial-filter", help="a library lacking most of the filter's exports")


@pytest.fixture(scope="session")
def pstfdump(request):
    return request.config.getoption("--pstfdump")


@pytest.fixture(scope="session")
def examples(request):
    found = sorted(pathlib.Path(request.config.getoption("--examples")).glob("*.pstf"))
    assert found, "no bundled documents"
    return found


@pytest.fixture(scope="session")
def partial_filter(request):
    path = request.config.getoption("--partial-filter")
    if not path:
        pytest.skip("no partial filter given")
    return path


@pytest.fixture(scope="session")
def tool_json(pstfdump):
    """pstfdump --format json on one file, parsed."""

    def run(path, *options):
        out = subprocess.run(
            [pstfdump, "--format", "json", *options, str(path)],
            check=True,
            capture_output=True,
        ).stdout
        return json.loads(out)

    return run
