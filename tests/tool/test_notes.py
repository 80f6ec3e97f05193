"""The notes on what the filter passed over, as pstfdump shows them in text, json and --check:
tags the markup does not have, and tags whose end only the filter's reading of their attributes
tells. Run by CTest with PSTFDUMP naming the built tool."""

import json
import os
import re
import subprocess

import pytest

PSTFDUMP = os.environ.get("PSTFDUMP", "")


def run(path, *options):
    return subprocess.run([PSTFDUMP, *options, str(path)], capture_output=True, check=False)


@pytest.fixture
def document(tmp_path):
    def write(data):
        path = tmp_path / "doc.pstf"
        path.write_bytes(data)
        return path

    return write


CASES = [
    # (id, document, [(offset, kind)], fields as (type, offset, text), body)
    pytest.param(
        b'<begin_tag type="MAIL_FROM">Jane <j.doe@example.org><end_tag>\n',
        [(33, "unknown-tag")],
        [("MAIL_FROM", 0, "Jane ")],
        [],
        id="an address written without entities",
    ),
    pytest.param(
        b'<begin_tag type="MAIL_TO">a < b<end_tag>\nbody\n',
        [(28, "unknown-tag"), (0, "field-left-open")],
        [("MAIL_TO", 0, "a \nbody\n")],
        [],
        id="a stray < swallows the end_tag after it",
    ),
    pytest.param(
        b"x <P>y</P> <<p>z <",
        [(2, "unknown-tag"), (6, "unknown-tag"), (11, "unknown-tag"), (17, "unknown-tag")],
        [],
        ["x y z "],
        id="names the markup does not have, and a < at the end",
    ),
    pytest.param(
        b'<p>a</p></begin_tag></end_tag><p/>b<end_tag foo="1">\n',
        [(35, "stray-field-end")],
        [],
        ["a", "b"],
        id="the markup's own names in every form",
    ),
    pytest.param(
        b'<begin_tag x="&>" type="MAIL_TO">hi<end_tag>\n',
        [],
        [("MAIL_TO", 0, "hi")],
        [],
        id="& before > in a value",
    ),
    pytest.param(
        b'<begin_tag x="&lt>" type="MAIL_TO">hi<end_tag>\n',
        [],
        [("MAIL_TO", 0, "hi")],
        [],
        id="&lt> in a value",
    ),
    pytest.param(
        b'<begin_tag x="&g>>" type="MAIL_TO">hi<end_tag>\n',
        [],
        [("MAIL_TO", 0, "hi")],
        [],
        id="&g>> in a value",
    ),
    pytest.param(
        b'<begin_tag x="&q">x" type="MAIL_TO">hi<end_tag>\n',
        [(0, "unknown-field-type")],
        [],
        ["hi"],
        id="&q\">x in a value takes the closing quote",
    ),
    pytest.param(
        b"fish &q",
        [(5, "not-an-entity")],
        [],
        ['fish "'],
        id="an entity cut off by the end of the input",
    ),
]


@pytest.mark.parametrize("data,notes,fields,body", CASES)
def test_json_notes_fields_and_body(document, data, notes, fields, body):
    out = run(document(data), "--format", "json")
    assert out.returncode == 0, out.stderr
    doc = json.loads(out.stdout)
    assert [(n["offset"], n["kind"]) for n in doc["notes"]] == notes
    assert [(f["type"], f["offset"], f["text"]) for f in doc["fields"]] == fields
    assert doc["body"] == body


@pytest.mark.parametrize("data,notes,fields,body", CASES)
def test_check_and_text_show_the_same_notes(document, data, notes, fields, body):
    path = document(data)
    check = run(path, "--check")
    assert check.returncode == (3 if notes else 0)
    lines = check.stdout.decode().splitlines()
    assert [int(l[len(str(path)) + 1 :].split(":")[0]) for l in lines[:-1]] == [o for o, _ in notes]
    text = run(path).stdout.decode()
    assert [int(m) for m in re.findall(r"^\\ (\d+): ", text, re.M)] == [o for o, _ in notes]


# What a note shows of what was dropped: its first bytes as written, safe on a terminal.
MESSAGES = [
    pytest.param(
        b"Jane <j.doe@example.org>",
        '"<j.doe@example.org>" is no tag of the markup: its 19 bytes are dropped',
        id="an address",
    ),
    pytest.param(
        b"<\x1b]0;owned\x07 \xe2\x80\xae>",
        '"<\\x1B]0;owned\\x07 \\xE2\\x80\\xAE>" is no tag of the markup: its 16 bytes are dropped',
        id="terminal controls and a direction mark",
    ),
    pytest.param(
        b"a < b and then a long run of text that goes on<end_tag>",
        '"< b and then a long run of text that goe"... is no tag of the markup: its 53 bytes '
        "are dropped",
        id="the first 40 bytes of a long one",
    ),
    pytest.param(
        b"ab <",
        '"<" is no tag of the markup: its 1 byte is dropped, to the end of the input',
        id="cut off by the end",
    ),
    pytest.param(
        b'<begin_tag t y p e="NOPE">v<end_tag>',
        'field type "NOPE" is not known to the filter: no field opens, its text reads as text '
        "outside fields",
        id="a type attribute written with spaces",
    ),
]


@pytest.mark.parametrize("data,message", MESSAGES)
def test_messages(document, data, message):
    path = document(data)
    (note,) = json.loads(run(path, "--format", "json").stdout)["notes"]
    assert note["message"] == message
    check = run(path, "--check").stdout.decode().splitlines()
    assert check[0] == f"{path}:{note['offset']}: {message}"
    assert "\x1b" not in check[0] and "\x07" not in check[0]
