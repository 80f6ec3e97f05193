"""pstf.events: the output calls as the tool's events format shows them, handed out as they come."""

import json
import subprocess

import pytest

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


def as_calls(events):
    """Runs of characters given back as the SO_CHAR calls they stand for."""
    calls = []
    for event in events:
        if isinstance(event, str):
            units = event.encode("utf-16-le", "surrogatepass")
            calls.extend(
                ("SO_CHAR", (int.from_bytes(units[i : i + 2], "little"),))
                for i in range(0, len(units), 2)
            )
        else:
            calls.append(event)
    return calls


def units(run):
    return len(run.encode("utf-16-le", "surrogatepass")) // 2


PAIR = b"\xed\xa0\x80\xed\xb0\x80"  # a surrogate pair as the filter reads it: two SO_CHAR calls
RUNS = {
    # document: the number of 16-bit values in each run, in order
    "no break at all": (b"y" * 40000, [16384, 16384, 7232]),
    "a pair across the cut": (b"x" * 16383 + PAIR + b"y" * 10, [16385, 10]),
    "a lone surrogate": (b"a\xed\xa0\x80b", [3]),
    "runs between other calls": (b'ab<begin_tag type="MAIL_TO">c<end_tag>\nd', [2, 1, 1]),
}


@pytest.mark.parametrize("data,lengths", RUNS.values(), ids=RUNS.keys())
def test_runs_of_characters(data, lengths):
    runs = list(pstf.events(data, runs=True))
    assert as_calls(runs) == list(pstf.events(data))
    assert [units(e) for e in runs if isinstance(e, str)] == lengths


def test_runs_stand_for_every_call_of_the_examples(examples):
    for path in examples:
        runs = list(pstf.events(path, runs=True))
        assert as_calls(runs) == list(pstf.events(path)), path.name
        # A run is cut only where it is full: two runs never follow each other otherwise.
        for a, b in zip(runs, runs[1:]):
            assert not (isinstance(a, str) and isinstance(b, str) and units(a) < 16384)
        with open(path, "rb") as f:
            assert list(pstf.events(f, runs=True)) == runs
