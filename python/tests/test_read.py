"""pstf.read over every kind of source, against the tool's own report of the same documents."""

import io
import os
import pathlib

import pytest

import pstf


def comparable(doc_dict, tool):
    """The parts of a document that the module and the tool must report alike."""
    keys = [k for k in tool if k in doc_dict and k != "file"]
    assert {"fields", "counts"} <= set(keys)
    counts = {k: v for k, v in tool["counts"].items() if k in doc_dict["counts"]}
    mine = {k: doc_dict[k] for k in keys}
    theirs = {k: tool[k] for k in keys}
    mine["counts"] = {k: doc_dict["counts"][k] for k in counts}
    theirs["counts"] = counts
    # Field for field, in every key the tool writes.
    mine["fields"], theirs["fields"] = [], []
    for f, t in zip(doc_dict["fields"], tool["fields"]):
        common = [k for k in t if k in f]
        assert {"number", "type", "leadCode", "markCode", "text"} <= set(common)
        mine["fields"].append({k: f[k] for k in common})
        theirs["fields"].append({k: t[k] for k in common})
    assert len(doc_dict["fields"]) == len(tool["fields"])
    return mine, theirs


def test_examples_match_the_tool_field_for_field(examples, tool_json):
    for path in examples:
        doc = pstf.read(path)
        mine, theirs = comparable(doc.to_dict(), tool_json(path))
        assert mine == theirs, path.name
        assert [f.to_dict() for f in doc.fields] == doc.to_dict()["fields"]


class ReadOnlyStream:
    """A file object with read, seek and tell only: no readinto, and short reads."""

    def __init__(self, data, most=7):
        self._data, self._at, self._most = data, 0, most

    def read(self, n=-1):
        n = self._most if n < 0 else min(n, self._most)
        chunk = self._data[self._at : self._at + n]
        self._at += len(chunk)
        return chunk

    def seek(self, offset, whence=0):
        self._at = offset
        return offset

    def tell(self):
        return self._at


SOURCES = {
    "str path": lambda p: str(p),
    "pathlib path": lambda p: pathlib.Path(p),
    "bytes": lambda p: p.read_bytes(),
    "bytearray": lambda p: bytearray(p.read_bytes()),
    "memoryview": lambda p: memoryview(p.read_bytes()),
    "open file": lambda p: open(p, "rb"),
    "unbuffered file": lambda p: open(p, "rb", buffering=0),
    "BytesIO": lambda p: io.BytesIO(p.read_bytes()),
    "read-only stream": lambda p: ReadOnlyStream(p.read_bytes()),
}


@pytest.mark.parametrize("kind", SOURCES)
def test_every_kind_of_source_reads_alike(kind, examples):
    for path in examples:
        expected = pstf.read(str(path)).to_dict()
        got = pstf.read(SOURCES[kind](path)).to_dict()
        del expected["file"], expected["bytes"], got["file"], got["bytes"]
        assert got == expected, (kind, path.name)


def test_file_object_is_read_from_where_it_stands(examples):
    data = examples[0].read_bytes()
    stream = io.BytesIO(b"not part of it" + data)
    stream.seek(len(b"not part of it"))
    assert pstf.read(stream).to_dict()["fields"] == pstf.read(data).to_dict()["fields"]


def test_names_and_sizes(examples):
    path = examples[0]
    assert pstf.read(path).file == str(path)
    assert pstf.read(path).bytes == path.stat().st_size
    assert pstf.read(path.read_bytes()).file == "<bytes>"
    with open(path, "rb") as f:
        assert pstf.read(f).file == str(path)


def test_field_lookup():
    doc = pstf.read(
        b'<begin_tag type="MAIL_TO">ann<end_tag>\n'
        b'<begin_tag type="MAIL_SUBJECT">hello<end_tag>\n'
        b'<begin_tag type="MAIL_TO">bob<end_tag>\n'
    )
    assert doc["MAIL_SUBJECT"] == "hello"
    assert doc["MAIL_TO"] == "ann"
    assert doc.get_all("MAIL_TO") == ["ann", "bob"]
    assert doc.get_all("MAIL_CC") == []
    assert doc.get("MAIL_CC") is None and doc.get("MAIL_CC", "") == ""
    assert "MAIL_TO" in doc and "MAIL_CC" not in doc
    with pytest.raises(KeyError):
        doc["MAIL_CC"]


def test_field_of_unknown_type_has_no_name():
    doc = pstf.read(b'<begin_tag type="NOT_A_TYPE">x<end_tag>\n<begin_tag type="MAIL_TO">y<end_tag>')
    assert [f.type for f in doc.fields if f.text == "y"] == ["MAIL_TO"]
    assert all(f.type is None for f in doc.fields if f.type != "MAIL_TO")


def test_body_is_the_text_outside_fields():
    doc = pstf.read(
        b'<p>one</p><p>two &amp; three</p>\n<begin_tag type="MAIL_TO">x\ny<end_tag>\nfour'
    )
    assert doc.paragraphs == ["one", "two & three", "four"]
    assert doc.text == "one\ntwo & three\nfour"
    assert doc["MAIL_TO"] == "x\ny"


def test_html_escapes_what_the_document_holds():
    doc = pstf.read(
        b'<begin_tag type="MAIL_SUBJECT">&lt;script&gt;alert(1)&lt;/script&gt; &amp; "q"<end_tag>\n'
        b"<p>&lt;b&gt;bold&lt;/b&gt;</p>"
    )
    assert doc["MAIL_SUBJECT"] == '<script>alert(1)</script> & "q"'
    html = doc._repr_html_()
    assert "<script>" not in html and "<b>bold" not in html
    assert "&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot;" in html
    assert "&lt;b&gt;bold&lt;/b&gt;" in html
    assert "MAIL_SUBJECT" in html


def test_lists_are_made_once_per_document(examples):
    doc = pstf.read(examples[0])
    assert doc.fields is doc.fields and doc.paragraphs is doc.paragraphs


def test_explicit_filter_is_the_default_one(examples):
    default = pstf.default_filter_path()
    assert os.path.exists(default)
    path = examples[0]
    assert pstf.read(path, filter=default).to_dict() == pstf.read(path).to_dict()
    assert pstf.filter_info(filter=pathlib.Path(default))["path"] == default


NOTES = [
    # (document, kind, offset of the byte the note is about)
    (b'<p>a</p><begin_tag type="NOT_A_TYPE">x<end_tag>', "unknown-field-type", 8),
    (b"<p>a</p>\n<end_tag>", "stray-field-end", 9),
    (b'<begin_tag type="MAIL_TO">never closed', "field-left-open", 0),
    (b"ok \xff\xfe here", "invalid-utf8", 3),
    (b"fish &chips;", "not-an-entity", 5),
]


@pytest.mark.parametrize("data,kind,offset", NOTES, ids=[n[1] for n in NOTES])
def test_notes_say_what_was_passed_over(data, kind, offset):
    notes = pstf.read(data).notes
    assert (kind, offset) in [(n.kind, n.offset) for n in notes]
    assert all(n.message for n in notes)
    assert pstf.read(data).counts["notes"] == len(notes)


def test_documents_survive_pickling(examples):
    import pickle

    for path in examples:
        doc = pstf.read(path)
        again = pickle.loads(pickle.dumps(doc))
        assert again.to_dict() == doc.to_dict()
        assert [repr(f) for f in again.fields] == [repr(f) for f in doc.fields]


def test_named_pipe(tmp_path, examples):
    # The writer is a Python thread: it can open its end only while the reader's open, which waits
    # for it, does not hold the GIL.
    import threading

    data = examples[0].read_bytes()
    fifo = tmp_path / "pipe.pstf"
    os.mkfifo(fifo)

    def write():
        with open(fifo, "wb") as f:
            f.write(data)

    writer = threading.Thread(target=write)
    writer.start()
    try:
        doc = pstf.read(fifo)
    finally:
        writer.join()
    assert doc.to_dict()["fields"] == pstf.read(data).to_dict()["fields"]
    assert doc.bytes == len(data)


def test_notes_are_capped_and_counted():
    doc = pstf.read(b"<p>\xff</p>\n" * 150)
    assert len(doc.notes) == 100
    assert doc.counts["notes"] == 150
    assert [n.offset for n in doc.notes[:2]] == [3, 3 + len(b"<p>\xff</p>\n")]


@pytest.mark.parametrize("buffering", [0, -1], ids=["raw", "buffered"])
def test_file_object_over_a_pipe(examples, buffering):
    # A pipe's file object cannot seek or tell: it is read straight on, as standard input or a
    # child's output would be. The larger document spans many reads of the filter.
    import subprocess
    import threading

    big = b"<p>%s</p>\n" % (b"z" * 300) * 20_000
    for data in (examples[0].read_bytes(), big):
        r, w = os.pipe()

        def write():
            with open(w, "wb") as f:
                f.write(data)

        writer = threading.Thread(target=write)
        writer.start()
        try:
            with open(r, "rb", buffering=buffering) as f:
                doc = pstf.read(f)
        finally:
            writer.join()
        got, want = doc.to_dict(), pstf.read(data).to_dict()
        got.pop("file"), want.pop("file")
        assert got == want
    child = subprocess.Popen(["cat", str(examples[0])], stdout=subprocess.PIPE)
    with child.stdout:
        assert list(pstf.events(child.stdout)) == list(pstf.events(examples[0]))
    child.wait()
