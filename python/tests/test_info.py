"""The filter's identity and its field types, as the tool and a document report them."""

import re
import subprocess

import pstf


def test_filter_info_matches_the_tool(pstfdump):
    info = pstf.filter_info()
    assert info["version"] == "QLT_VER=8.5.4.7.1808200001"
    assert info["format_id"] == 1301 and info["format_name"] == "xPST Fields File"
    assert re.fullmatch(r"(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\d \d{4}",
                        info["build_date"])
    assert re.fullmatch(r"([01]\d|2[0-3]):[0-5]\d:[0-5]\d", info["build_time"])
    tool = subprocess.run(
        [pstfdump, "--version", "--filter", info["path"]], check=True, capture_output=True,
        text=True,
    ).stdout
    assert f"version marker: {info['version']}" in tool
    assert f"built: {info['build_date']} {info['build_time']}" in tool
    assert f"format: {info['format_id']} {info['format_name']}" in tool


def test_every_field_type_reads_back_with_its_codes():
    types = pstf.field_types()
    assert len(types) == 82
    assert len({t.name for t in types}) == len(types)
    document = b"".join(b'<begin_tag type="%s">v<end_tag>\n' % t.name.encode() for t in types)
    fields = pstf.read(document).fields
    assert [(f.type, f.lead_code, f.mark_code) for f in fields] == [tuple(t) for t in types]


def test_version_is_the_projects(pstfdump):
    tool = subprocess.run([pstfdump, "--version"], check=True, capture_output=True, text=True)
    assert tool.stdout.splitlines()[0] == "pstfdump " + pstf.__version__
    assert re.fullmatch(r"\d+\.\d+\.\d+", pstf.__version__)


def test_the_package_shows_only_its_own_names():
    import types

    public = {n for n in dir(pstf) if not n.startswith("_")}
    submodules = {n for n in public if isinstance(getattr(pstf, n), types.ModuleType)
                  and getattr(pstf, n).__name__.startswith("pstf.")}
    assert public - submodules == set(pstf.__all__)
