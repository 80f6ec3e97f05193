"""pstf.events: the output calls as the tool's events format shows them, handed out as they come."""

import json
import subprocess

import pstf


def tool_events(pstfdump, path):
    out = subprocess.run(
        [pstfdump, "--format", "events", str(path)], check=True, capture_output=True, text=True
    ).stdout
    lines = [json.loads(line) for line in out.splitlines()]
    return [(j["routine"], tuple(j["args"])) for j in lines if "routine" in j]


def test_events_match_the_tool(examples, pstfdump):
    for path in examples:
        assert list(pstf.events(path)) == tool_events(pstfdump, path), path.name


def test_events_and_read_agree(examples):
    for path in examples:
        names = [name for name, _ in pstf.events(path)]
        counts = pstf.read(path).counts
        assert names.count("SO_CHAR") == counts["characters"]
        assert names.count("SO_FIELDBEGIN") == counts["fields"]
        assert names[0] == "SO_SECTIONSTART" and names[-1] == "SO_BREAK"


def big_document(paragraphs):
    return b"<p>%s</p>\n" % (b"x" * 100) * paragraphs


def test_abandoned_iterator_stops_the_reader():
    # Far more calls than the iterator holds between reader and caller: dropping it after a few
    # must end the reader, not leave it blocked or reading on.
    data = big_document(200_000)
    for _ in range(3):
        it = pstf.events(data)
        first = [next(it) for _ in range(10)]
        assert first[0][0] == "SO_SECTIONSTART"
        del it
    with pstf.events(data) as it:
        next(it)
    assert next(it, None) is None


def test_document_without_breaks_stops_when_abandoned():
    it = pstf.events(b"y" * (64 << 20))
    assert [name for name, _ in (next(it) for _ in range(4))][-1] == "SO_CHAR"
    it.close()
    assert list(it) == []


def test_events_from_a_file_object(examples):
    path = examples[0]
    with open(path, "rb") as f:
        assert list(pstf.events(f)) == list(pstf.events(path))
