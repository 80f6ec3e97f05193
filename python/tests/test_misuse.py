"""The module under misuse from pure Python: buffers kept past a read, objects made without their
state, one file object or one iterator shared. Each is refused or made safe; none may give wrong
output or touch memory the module does not own."""

import gc
import io

import pytest

import pstf

DOCUMENT = b"".join(
    b'<begin_tag type="MAIL_SUBJECT">secret %04d<end_tag>\n<p>line %04d</p>\n' % (i, i)
    for i in range(2000)
)  # many read buffers long


class KeepsBuffers(io.RawIOBase):
    """A file object whose readinto keeps a slice of every buffer it is handed."""

    def __init__(self, data):
        self.data, self.pos, self.kept = data, 0, []

    def readable(self):
        return True

    def seekable(self):
        return True

    def seek(self, offset, whence=0):
        self.pos = offset
        return offset

    def tell(self):
        return self.pos

    def readinto(self, buffer):
        n = min(len(buffer), len(self.data) - self.pos)
        buffer[:n] = self.data[self.pos : self.pos + n]
        self.kept.append((self.pos, n, buffer[0:n]))  # a slice outlives a release() of `buffer`
        self.pos += n
        return n


def test_buffer_kept_by_readinto_is_the_objects_own():
    source = KeepsBuffers(DOCUMENT)
    doc = pstf.read(source)
    assert len(doc.fields) == 2000
    # Other reads and allocations reuse whatever memory the reads freed.
    pstf.read_many([DOCUMENT] * 4, jobs=2)
    junk = [bytearray(b"Z" * 4096) for _ in range(2000)]
    for pos, n, view in source.kept:
        assert bytes(view[:n]) == DOCUMENT[pos : pos + n]
        view[:n] = b"A" * n  # writes to memory Python owns, and harms nothing
    del junk
    gc.collect()
    assert pstf.read(DOCUMENT).to_dict()["fields"] == doc.to_dict()["fields"]


@pytest.mark.parametrize("cls", [pstf.Document, pstf.Field, pstf.Note, pstf.Events],
                         ids=lambda c: c.__name__)
def test_objects_cannot_be_made_without_their_state(cls):
    # Only a read makes these; an object made by __new__ would have no state behind it.
    with pytest.raises(TypeError, match="made by"):
        cls.__new__(cls)
    with pytest.raises(TypeError):
        cls()
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_copies_and_pickles_are_whole():
    import copy
    import pickle

    doc = pstf.read(DOCUMENT[:2000] + b"\xff<end_tag>")
    assert doc.fields and doc.notes
    for again in (copy.copy(doc), copy.deepcopy(doc), pickle.loads(pickle.dumps(doc))):
        assert again.to_dict() == doc.to_dict()
    for item in (doc.fields[0], doc.notes[0]):
        for again in (copy.copy(item), pickle.loads(pickle.dumps(item))):
            assert type(again) is type(item) and again.to_dict() == item.to_dict()


def test_state_that_is_not_one_is_refused():
    with pytest.raises(TypeError, match="not the state"):
        pstf.Field.__new__(pstf.Field, ("one", "two", 3, 4, 5, "text", False))
    with pytest.raises(TypeError, match="not the state"):
        pstf.Note.__new__(pstf.Note, ())


@pytest.mark.parametrize("jobs", [1, 4])
def test_one_file_object_twice_in_read_many_is_refused(jobs):
    # Each read would go on from where the last left the object: the documents would depend on
    # the order the threads ran in.
    shared = io.BytesIO(DOCUMENT)
    with pytest.raises(ValueError, match=r"sources 1 and 3 are the same file object"):
        pstf.read_many([DOCUMENT, shared, io.BytesIO(DOCUMENT), shared], jobs=jobs)
    assert shared.tell() == 0  # refused before anything was read
    docs = pstf.read_many([shared, DOCUMENT, DOCUMENT], jobs=jobs)  # bytes may repeat
    assert [len(d.fields) for d in docs] == [2000] * 3


def test_file_object_being_read_is_refused_to_a_second_read():
    shared = io.BytesIO(DOCUMENT)
    events = pstf.events(shared)
    next(events)
    for call in (pstf.read, lambda s: pstf.read_many([s]), pstf.events):
        with pytest.raises(ValueError, match="already being read"):
            call(shared)
    events.close()
    shared.seek(0)
    assert len(pstf.read(shared).fields) == 2000
