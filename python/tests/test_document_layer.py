"""What the module takes from the document layer, as pstfdump takes it: the body's paragraphs,
split by one rule, and the notes, of the kinds the type stubs name."""

import ast
import csv
import email
import email.policy
import io
import pathlib
import subprocess

import pytest

import pstf

BODIES = [
    pytest.param(
        b'before <begin_tag type="MAIL_SUBJECT">line one\nline two<end_tag> after\n',
        ["before  after"],
        id="a line end inside a field",
    ),
    pytest.param(
        b'z<begin_tag type="MAIL_TO">a</p>b<end_tag>c\nd</p>e',
        ["zc", "d", "e"],
        id="a </p> inside a field, a line end and </p> outside",
    ),
    pytest.param(
        b'x <begin_tag type="MAIL_TO">a\nb',
        ["x "],
        id="a field left open takes the breaks after it",
    ),
    pytest.param(
        b'a<begin_tag type="NOPE">b\nc<end_tag>d\ny<begin_tag type="MAIL_CC">e\n<end_tag>f',
        ["ab", "cd", "yf"],
        id="the text of an unknown type is body text",
    ),
]


@pytest.mark.parametrize("data,body", BODIES)
def test_body_splits_where_pstfdump_splits(tmp_path, pstfdump, tool_json, data, body):
    path = tmp_path / "doc.pstf"
    path.write_bytes(data)
    doc = pstf.read(path)
    assert tool_json(path)["body"] == body
    assert doc.to_dict()["body"] == body
    assert doc.paragraphs == body
    assert doc.text == "\n".join(body)
    # The converters' body, read back by the clients that open it.
    eml = subprocess.run([pstfdump, "-f", "eml", str(path)], check=True, capture_output=True)
    message = email.message_from_bytes(eml.stdout, policy=email.policy.default)
    assert message.get_content().replace("\r\n", "\n") == "".join(p + "\n" for p in body)
    table = subprocess.run([pstfdump, "-f", "csv", str(path)], check=True, capture_output=True)
    (row,) = csv.DictReader(io.StringIO(table.stdout.decode(), newline=""))
    assert row["body"] == "".join(p + "\n" for p in body)


# One document for each kind a document itself can give (size-changed needs a file that changes
# while it is read): (document, kind, offset).
NOTES = [
    (b'<begin_tag t y p e="NOPE">x<end_tag>', "unknown-field-type", 0),
    (b"Jane <j.doe@example.org>", "unknown-tag", 5),
    (b"a<end_tag>", "stray-field-end", 1),
    (b'x<begin_tag type="MAIL_TO">open', "field-left-open", 1),
    (b'<begin_tag type="MAIL_TO">a<begin_tag type="MAIL_CC">b<end_tag>', "field-in-field", 27),
    (b"\x80", "invalid-utf8", 0),
    (b"\xf0\x9f\x98\x80", "beyond-bmp", 0),
    (b"quote &q", "not-an-entity", 6),
    (b"\xef\xbb\xbfhi", "byte-order-mark", 0),
]


@pytest.mark.parametrize("data,kind,offset", NOTES, ids=[n[1] for n in NOTES])
def test_notes_as_pstfdump_gives_them(tmp_path, tool_json, data, kind, offset):
    path = tmp_path / "doc.pstf"
    path.write_bytes(data)
    notes = pstf.read(path).notes
    assert [(n.kind, n.offset) for n in notes] == [(kind, offset)]
    assert [n.to_dict() for n in notes] == tool_json(path)["notes"]


def test_stubs_name_every_kind():
    tree = ast.parse((pathlib.Path(pstf.__file__).parent / "_pstf.pyi").read_text())
    (alias,) = [
        n.value for n in tree.body if isinstance(n, ast.Assign) and n.targets[0].id == "NoteKind"
    ]
    named = {e.value for e in alias.slice.elts}
    assert named == {kind for _, kind, _ in NOTES} | {"size-changed"}
