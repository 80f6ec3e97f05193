"""What a Document says of itself: equality by content, lookups that say why they fail, the name
of its source."""

import copy
import io
import os
import pickle
import subprocess
import sys

import pytest

import pstf

MESSAGE = (
    b'<begin_tag type="MAIL_SUBJECT">hello<end_tag>\n'
    b'<begin_tag type="MAIL_TO">ann@example.org<end_tag>\n'
    b"<p>the body</p>\n"
)

DIFFERENT = {
    "a field's text": MESSAGE.replace(b"hello", b"hellO"),
    "a field's type": MESSAGE.replace(b"MAIL_TO", b"MAIL_CC"),
    "the body": MESSAGE.replace(b"the body", b"the bodY"),
    "a note": MESSAGE.replace(b"the body", b"the \xffbody"),
    "a count": MESSAGE + b"\n",
    "a field's offset": b" " + MESSAGE,
}


def test_documents_with_the_same_content_are_equal(tmp_path):
    path = tmp_path / "message.pstf"
    path.write_bytes(MESSAGE)
    docs = [
        pstf.read(path),
        pstf.read(path),
        pstf.read(MESSAGE),
        pstf.read(io.BytesIO(MESSAGE)),
        pstf.read_many([path], jobs=1)[0],
    ]
    docs += [pickle.loads(pickle.dumps(docs[0])), copy.deepcopy(docs[0])]
    for doc in docs:
        assert doc == docs[0] and not doc != docs[0]
        assert hash(doc) == hash(docs[0])
        assert doc.fields == docs[0].fields
    assert len({*docs}) == 1
    assert docs[0].file != docs[2].file  # the name is not content


@pytest.mark.parametrize("other", DIFFERENT.values(), ids=DIFFERENT.keys())
def test_documents_that_differ_in_content_are_not_equal(other):
    a, b = pstf.read(MESSAGE), pstf.read(other)
    assert a != b and not a == b
    assert a.to_dict()["fields"] != b.to_dict()["fields"] or a.to_dict() != b.to_dict()


def test_fields_and_notes_compare_by_value():
    a, b = pstf.read(MESSAGE + b"\xff"), pstf.read(MESSAGE + b"\xff")
    assert a.fields[0] == b.fields[0] and hash(a.fields[0]) == hash(b.fields[0])
    assert a.fields[0] != a.fields[1]
    assert a.notes == b.notes and hash(a.notes[0]) == hash(b.notes[0])
    for value in (a, a.fields[0], a.notes[0]):
        assert value != 3 and value != "x" and value != None  # noqa: E711


LOOKUPS = {
    # name: words the KeyError must hold
    "MAIL_SUBJET": ["'MAIL_SUBJET' is not a field type", "did you mean", "'MAIL_SUBJECT'"],
    "mail_subject": ["'mail_subject' is not a field type", "'MAIL_SUBJECT'"],
    "XYZZY": ["'XYZZY' is not a field type", "pstf.field_types()"],
    "MAIL_CC": ["no MAIL_CC field in this document"],
}


@pytest.mark.parametrize("name,words", LOOKUPS.items(), ids=LOOKUPS.keys())
def test_a_missing_field_says_why(name, words):
    doc = pstf.read(MESSAGE)
    for d in (doc, pickle.loads(pickle.dumps(doc))):
        with pytest.raises(KeyError) as e:
            d[name]
        message = e.value.args[0]
        for word in words:
            assert word in message
    if words[0].startswith("no "):
        assert "did you mean" not in message


class Nameless:
    """A file object with no name at all."""

    def __init__(self, data):
        self._io = io.BytesIO(data)
        self.read, self.seek, self.tell = self._io.read, self._io.seek, self._io.tell


def test_names_of_sources(tmp_path):
    path = tmp_path / "caf\xe9.pstf"
    path.write_bytes(MESSAGE)
    child = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdout.buffer.write(%r)"
                              % MESSAGE], stdout=subprocess.PIPE)
    with child.stdout:
        assert pstf.read(child.stdout).file == "<fd %d>" % child.stdout.fileno()
    child.wait()
    with open(os.fsencode(path), "rb") as f:  # opened by a bytes name
        assert pstf.read(f).file == str(path)
    with open(path, "rb") as f:
        assert pstf.read(f).file == str(path)
    assert pstf.read(io.BytesIO(MESSAGE)).file == "<BytesIO>"
    assert pstf.read(Nameless(MESSAGE)).file == "<Nameless>"
    assert pstf.read(bytearray(MESSAGE)).file == "<bytes>"
