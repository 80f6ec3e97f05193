"""What the module takes from the document layer, as pstfdump takes it: the body's paragraphs,
split by one rule."""

import csv
import email
import email.policy
import io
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
