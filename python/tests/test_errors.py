"""Every way a read can fail, and what reaches the caller."""

import io
import os

import pytest

import pstf

DOCUMENT = b"".join(
    b'<begin_tag type="MAIL_SUBJECT">subject %d<end_tag>\n<p>line %d of the body</p>\n' % (i, i)
    for i in range(400)
)  # several read buffers long


def test_missing_file_names_it(tmp_path):
    missing = tmp_path / "absent.pstf"
    for call in (pstf.read, lambda s: list(pstf.events(s)), lambda s: pstf.read_many([s])):
        with pytest.raises(FileNotFoundError) as e:
            call(missing)
        assert e.value.filename == str(missing)
        assert str(missing) in str(e.value)


def test_directory_is_refused(tmp_path):
    with pytest.raises(IsADirectoryError) as e:
        pstf.read(tmp_path)
    assert e.value.filename == str(tmp_path)


def test_read_that_fails_on_a_path_names_it():
    # The kernel refuses to read this process's memory at offset 0, though the open succeeds: the
    # failure must come out as the error it is, not as a short document.
    for call in (pstf.read, lambda s: list(pstf.events(s)), lambda s: pstf.read_many([s])):
        with pytest.raises(OSError) as e:
            call("/proc/self/mem")
        assert e.value.filename == "/proc/self/mem" and e.value.errno is not None


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file_names_it(tmp_path):
    path = tmp_path / "locked.pstf"
    path.write_bytes(DOCUMENT)
    path.chmod(0)
    with pytest.raises(PermissionError) as e:
        pstf.read(path)
    assert e.value.filename == str(path)


@pytest.mark.parametrize(
    "source",
    [3, None, 1.5, ["a.pstf"], object()],
    ids=["int", "None", "float", "list", "object"],
)
def test_wrong_source_type(source):
    with pytest.raises(TypeError, match="path, bytes or a binary file object"):
        pstf.read(source)
    with pytest.raises(TypeError):
        pstf.events(source)


def test_text_mode_file_is_a_type_error(tmp_path):
    path = tmp_path / "doc.pstf"
    path.write_bytes(DOCUMENT)
    with open(path, "r") as f, pytest.raises(TypeError, match="binary"):
        pstf.read(f)


def test_read_returning_text_is_a_type_error():
    class Duck:
        def read(self, n):
            return "text"

        def seek(self, offset, whence=0):
            return offset

        def tell(self):
            return 0

    with pytest.raises(TypeError, match="not bytes"):
        pstf.read(Duck())


def test_filter_that_does_not_load(tmp_path, partial_filter):
    not_a_library = tmp_path / "libtq_pstf.so"
    not_a_library.write_bytes(b"\x7fELF but no more")
    cases = {
        str(tmp_path / "absent.so"): "cannot load filter",
        str(not_a_library): "cannot load filter",
        partial_filter: "lacks export",
    }
    for path, reason in cases.items():
        for call in (
            lambda: pstf.read(DOCUMENT, filter=path),
            lambda: pstf.events(DOCUMENT, filter=path),
            lambda: pstf.read_many([DOCUMENT], filter=path),
            lambda: pstf.filter_info(filter=path),
            lambda: pstf.field_types(filter=path),
        ):
            with pytest.raises(pstf.FilterError, match=reason) as e:
                call()
            assert path in str(e.value)
    assert issubclass(pstf.FilterError, Exception)
    assert not issubclass(pstf.FilterError, OSError)


class Disk(Exception):
    pass


class FailsPartWay(io.RawIOBase):
    """Delivers `good` bytes of `data`, then every read raises."""

    def __init__(self, data, good):
        self._data, self._good, self._at, self.reads_after = data, good, 0, 0

    def readable(self):
        return True

    def seekable(self):
        return True

    def readinto(self, buffer):
        if self._at >= self._good:
            self.reads_after += 1
            raise Disk("the disk went away at %d" % self._at)
        chunk = self._data[self._at : min(self._at + len(buffer), self._good)]
        buffer[: len(chunk)] = chunk
        self._at += len(chunk)
        return len(chunk)

    def seek(self, offset, whence=0):
        self._at = offset
        return offset

    def tell(self):
        return self._at


@pytest.mark.parametrize("good", [0, 2048, 4096])
def test_file_object_that_fails_part_way(good):
    # The read that raises ends the input there, as a failing host Read does: the calls before it
    # are those of the bytes delivered, and the exception itself reaches the caller, once.
    expected = list(pstf.events(DOCUMENT[:good]))
    seen = []
    source = FailsPartWay(DOCUMENT, good)
    with pytest.raises(Disk, match="went away at %d" % good):
        for event in pstf.events(source):
            seen.append(event)
    assert seen == expected
    assert source.reads_after == 1

    for call in (pstf.read, lambda s: pstf.read_many([DOCUMENT, s, DOCUMENT], jobs=2)):
        with pytest.raises(Disk, match="went away at %d" % good):
            call(FailsPartWay(DOCUMENT, good))


def test_failing_seek_and_tell_reach_the_caller():
    class NoTell(io.BytesIO):
        def tell(self):
            raise Disk("no tell")

    with pytest.raises(Disk, match="no tell"):
        pstf.read(NoTell(DOCUMENT))

    class SeekFails(io.BytesIO):
        def seek(self, offset, whence=0):
            if offset != 0:
                raise Disk("no seek")
            return super().seek(offset, whence)

    # Reading sequentially needs no seek; going back (a tag across a buffer's end) may.
    doc = pstf.read(SeekFails(DOCUMENT))
    assert len(doc.fields) == 400
