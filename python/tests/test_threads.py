"""read_many: documents in the order given, the same whatever the number of threads."""

import io
import threading

import pytest

import pstf


def as_dicts(docs):
    return [d.to_dict() for d in docs]


def test_threads_give_what_one_thread_gives(examples):
    sources = [p for _ in range(6) for p in examples]
    one = as_dicts(pstf.read_many(sources, jobs=1))
    assert one == [pstf.read(p).to_dict() for p in sources]
    for jobs in (2, 4, 16):
        assert as_dicts(pstf.read_many(sources, jobs=jobs)) == one, jobs


def test_mixed_sources_on_threads(examples):
    path = examples[0]
    data = path.read_bytes()
    sources = [s for _ in range(4) for s in (path, data, io.BytesIO(data), str(path), bytearray(data))]
    docs = pstf.read_many(sources, jobs=4)
    fields = [d.to_dict()["fields"] for d in docs]
    assert fields == [pstf.read(path).to_dict()["fields"]] * len(sources)


def test_empty_and_bad_arguments():
    assert pstf.read_many([]) == []
    assert pstf.read_many(iter([b"<p>a</p>"]), jobs=3)[0].paragraphs == ["a"]
    with pytest.raises(ValueError):
        pstf.read_many([b""], jobs=0)
    with pytest.raises(TypeError):
        pstf.read_many([b"", 7], jobs=2)


@pytest.mark.parametrize("jobs", [1, 4])
def test_first_failure_in_order_is_raised(tmp_path, examples, jobs):
    # On threads a later document may fail first in time: the one raised is still the first
    # failure in the order given.
    good = examples[0]
    sources = [good] * 8 + [tmp_path / "first.pstf"] + [good] * 30 + [tmp_path / "second.pstf"]
    with pytest.raises(FileNotFoundError) as e:
        pstf.read_many(sources, jobs=jobs)
    assert e.value.filename == str(tmp_path / "first.pstf")


def test_the_filter_runs_without_the_gil():
    # While read_many reads a large document, another Python thread keeps running: it could not
    # if the filter held the GIL for the whole read.
    data = b"<p>%s</p>\n" % (b"z" * 200) * 30_000
    ticks = []
    done = threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            done.wait(0.001)

    t = threading.Thread(target=count)
    t.start()
    try:
        before = len(ticks)
        docs = pstf.read_many([data], jobs=1)
        during = len(ticks) - before
    finally:
        done.set()
        t.join()
    assert docs[0].counts["breaks"] == 2 * 30_000
    assert during > 5
