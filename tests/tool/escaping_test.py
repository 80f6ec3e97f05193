"""What a terminal or a spreadsheet could act on: json escapes every character its readers may
show on a terminal (json's \\u escapes carry each back exactly), names escape what would print
like nothing, csv keeps the data exact, and --spreadsheet-safe keeps a cell from reading as a
formula. Each is read back by the client that reads the format. Fixtures come from
tests/conftest.py.
"""

import csv
import io
import json
import os

import pytest


def case(what, *values):
    return pytest.param(*values, id=what)


def field_doc(text):
    markup = text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return f'<begin_tag type="MAIL_SUBJECT">{markup}<end_tag>\n<p>{markup}</p>\n'.encode()


# (the character, how json writes it)
JSON_ESCAPES = [
    case("ESC, an escape sequence's start", "\x1b", "\\u001b"),
    case("BEL, which ends an OSC sequence", "\x07", "\\u0007"),
    case("DEL", "\x7f", "\\u007f"),
    case("CSI as one C1 character", "\u009b", "\\u009b"),
    case("NEL", "\u0085", "\\u0085"),
    case("right-to-left override", "\u202e", "\\u202e"),
    case("first strong isolate", "\u2068", "\\u2068"),
    case("Arabic letter mark", "\u061c", "\\u061c"),
    case("left-to-right mark", "\u200e", "\\u200e"),
    case("right-to-left mark", "\u200f", "\\u200f"),
    case("zero-width space", "\u200b", "\\u200b"),
    case("zero-width joiner", "\u200d", "\\u200d"),
    case("word joiner", "\u2060", "\\u2060"),
    case("soft hyphen", "\u00ad", "\\u00ad"),
    case("byte-order mark", "\ufeff", "\\ufeff"),
    case("line separator", "\u2028", "\\u2028"),
    case("paragraph separator", "\u2029", "\\u2029"),
    case("variation selector", "\ufe0f", "\\ufe0f"),
]


@pytest.mark.parametrize("fmt", ["json", "jsonl"])
@pytest.mark.parametrize("char, escaped", JSON_ESCAPES)
def test_json_escapes_what_a_terminal_may_act_on(run_tool, tmp_path, fmt, char, escaped):
    text = f"a{char}b \u00e9 ok"
    path = tmp_path / "doc.pstf"
    path.write_bytes(field_doc(text))
    run = run_tool(["--format", fmt, str(path)])
    assert run.code == 0, run.errtext()
    raw = run.text()
    assert char not in raw, f"{char!r} written raw"
    assert raw.count(escaped) == 2, raw  # the field and the body
    assert "\u00e9" in raw, "a plain letter was escaped"
    doc = json.loads(raw)
    assert doc["fields"][0]["text"] == text and doc["body"] == [text]


# File names that print like others: each character is written as an escape wherever the name
# is shown (its line in text, json's "file", an error line).
NAME_ESCAPES = [
    case("zero-width space", "\u200b", "\\u200B"),
    case("left-to-right mark", "\u200e", "\\u200E"),
    case("right-to-left mark", "\u200f", "\\u200F"),
    case("byte-order mark", "\ufeff", "\\uFEFF"),
    case("soft hyphen", "\u00ad", "\\u00AD"),
    case("right-to-left override", "\u202e", "\\u202E"),
    case("C1 CSI", "\u009b", "\\u009B"),
]


@pytest.mark.parametrize("char, escaped", NAME_ESCAPES)
def test_names_escape_what_prints_as_nothing(run_tool, tmp_path, char, escaped):
    name = f"inv{char}oice.pstf"
    path = os.path.join(str(tmp_path), name)
    with open(path, "wb") as f:
        f.write(field_doc("x"))
    plain = os.path.join(str(tmp_path), "invoice.pstf")
    shown = os.path.join(str(tmp_path), f"inv{escaped}oice.pstf")
    text = run_tool([path, plain]).text()
    assert f"\\ file {shown}\n" in text, text
    assert char not in text
    doc = json.loads(run_tool(["--format", "json", path]).text())
    assert doc["file"] == shown
    missing = run_tool([path + ".gone"])
    assert missing.errtext() == f"pstfdump: {shown}.gone: cannot open: No such file or directory\n"


# csv keeps each cell exactly as the document has it, escape sequences included: a reader of
# the table gets the text, and one that shows it on a terminal must take care (docs/formats.md).
def test_csv_keeps_the_text_exact(run_tool, tmp_path):
    text = "\x1b]0;title\x07\x1b[2J\x1b[31mred\u009b31m\u202eevil"
    path = tmp_path / "esc.pstf"
    path.write_bytes(field_doc(text))
    run = run_tool(["--format", "csv", "--fields", "MAIL_SUBJECT,body", str(path)])
    assert run.code == 0
    rows = list(csv.reader(io.StringIO(run.text(), newline="")))
    assert rows[1][1:] == [text, text + "\n"]  # the body's lines end with a line feed


# (the field's text, and what a spreadsheet-safe cell holds). The body holds the same text but
# where it has a line end, which would split it into paragraphs.
SPREADSHEET = [
    case("a formula", "=1+2", "'=1+2"),
    case("a plus", "+1", "'+1"),
    case("a minus, a negative number too", "-1", "'-1"),
    case("an at", "@SUM(A1)", "'@SUM(A1)"),
    case("a line end", "\nx", "'\nx"),
    case("an escape", "\x1b[2J", "'\x1b[2J"),
    case("a C1 control", "\u009bx", "'\u009bx"),
    case("text with = inside", "a=b", "a=b"),
    case("a space first", " =1", " =1"),
    case("a quote and a comma", '=HYPERLINK("x", "y")', '\'=HYPERLINK("x", "y")'),
    case("plain", "plain", "plain"),
]


@pytest.mark.parametrize("text, safe", SPREADSHEET)
def test_spreadsheet_safe_cells(run_tool, tmp_path, text, safe):
    body, safe_body = ("plain", "plain") if "\n" in text else (text, safe)
    path = tmp_path / "cell.pstf"
    path.write_bytes(field_doc(text).replace(f"<p>{text}</p>".encode(), f"<p>{body}</p>".encode())
                     + b'<begin_tag type="MAIL_SUBJECT">second<end_tag>\n')
    fields = ["--fields", "MAIL_SUBJECT,body", str(path)]
    run = run_tool(["--format", "csv", "--spreadsheet-safe", *fields])
    assert run.code == 0, run.errtext()
    rows = list(csv.reader(io.StringIO(run.text(), newline="")))
    assert rows[0] == ["file", "MAIL_SUBJECT", "body"]
    # Only a cell's start counts: the second field's text follows a line feed in the same cell.
    assert rows[1][1:] == [safe + "\nsecond", safe_body + "\n"]
    exact = run_tool(["--format", "csv", *fields])
    assert list(csv.reader(io.StringIO(exact.text(), newline="")))[1][1:] == \
        [text + "\nsecond", body + "\n"]


def test_spreadsheet_safe_file_column(run_tool, tmp_path):
    # The file's name is a cell like any other.
    (tmp_path / "=cmd.pstf").write_bytes(field_doc("x"))
    run = run_tool(["--format", "csv", "--spreadsheet-safe", "--fields", "MAIL_SUBJECT",
                    "=cmd.pstf", "-"], stdin=field_doc("y"), cwd=str(tmp_path))
    assert run.code == 0, run.errtext()
    rows = list(csv.reader(io.StringIO(run.text(), newline="")))
    assert rows[1:] == [["'=cmd.pstf", "x"], ["'-", "y"]]


def test_spreadsheet_safe_belongs_with_csv(run_tool):
    run = run_tool(["--format", "json", "--spreadsheet-safe", "examples/short.pstf"])
    assert run.code == 2 and "--spreadsheet-safe belongs with --format csv" in run.errtext()
