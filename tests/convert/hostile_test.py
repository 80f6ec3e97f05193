"""Hostile documents, generated, converted and read back by the clients people read them with:
Python's json, email, mailbox and csv, and sqlite3's own csv import. The truth is what each
document was made of (its fields, in order, and its body), never the tool's own reading.

The texts try what converted mail and tables are attacked with: header injection through line
ends, encoded-word look-alikes, mbox "From " lines and lone dots, formula prefixes, quotes, commas
and semicolons, escape sequences, C1 and bidirectional controls, zero-width characters, words too
long to fold, runs of spaces and non-ASCII text.

Small by default; `--hostile-documents N` (and `--hostile-seed S`) make a big run, e.g.

    /usr/bin/python3 -m pytest tests/convert/hostile_test.py --tool build/release/bin/pstfdump \
        --source . --hostile-documents 9500
"""

import csv
import email
import email.policy
import io
import json
import mailbox
import os
import random
import re
import shutil
import sqlite3
import subprocess

import pytest

# Field types whose every field is an X- header of its own text (and MAIL_SUBJECT, whose first
# field is the Subject): what the message shows of them is their text, exactly.
TYPES = ["MAIL_SUBJECT", "MAIL_MESSAGE_CLASS", "MAIL_SUBMISSION_ID", "MAIL_CREATOR_NAME",
         "MAIL_LAST_MODIFIER_NAME", "MAIL_SEARCH_KEY", "MAIL_REPORT_TAG"]

# Pieces of hostile text. None holds a TAB, a CR, a NUL or a character beyond U+FFFF, which the
# filter does not pass on as they stand (docs/behaviour.md); a line end is a paragraph break.
PIECES = [
    "plain words", "Grüße", "東京", "é", "\u00a0", "  ", " ", ",", ";", '"', "'", "\\", "=",
    "=?utf-8?q?=41=42?=", "=?utf-8?b?QmNjOiB2aWN0aW0=?=", "=?", "?=", "From ", ">From ", ".",
    "Bcc: victim@example.org", "\nBcc: victim@example.org", "To: x@y.example\n", "\x1b]0;title\x07",
    "\x1b[2J", "\x1b[31m", "\u009b31m", "\u0085", "\u202e", "\u2066", "\u200b", "\u200e", "\ufeff",
    "\u2028", "=cmd|' /C calc'!A0", "+1", "-2", "@SUM(A1)", "<", ">", "&", "&amp;", "<end_tag>",
    "x" * 1200, "word " * 40,
]
# What a body line may begin with besides any piece: mbox's and SMTP's own marks.
LINE_STARTS = ["From ", ">From ", ".", "..", "=", "-", " "]


def markup(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def hostile_text(rng, line_ends):
    pieces = [rng.choice(PIECES) for _ in range(rng.randint(1, 6))]
    text = "".join(p if line_ends else p.replace("\n", " ") for p in pieces)
    return text


def make_document(rng, index):
    """(bytes, fields as [(type, text)], body paragraphs)."""
    fields, body, lines = [], [], []
    for _ in range(rng.randint(1, 7)):
        if rng.random() < 0.6:
            type_ = rng.choice(TYPES)
            text = hostile_text(rng, line_ends=True)
            fields.append((type_, text))
            lines.append(f'<begin_tag type="{type_}">{markup(text)}<end_tag>')
        else:
            text = hostile_text(rng, line_ends=False)
            if rng.random() < 0.3:
                text = rng.choice(LINE_STARTS) + text
            body.append(text)
            lines.append(markup(text))
    return ("\n".join(lines) + "\n").encode(), fields, body


@pytest.fixture(scope="module")
def corpus(request, tmp_path_factory):
    count = request.config.getoption("--hostile-documents")
    rng = random.Random(request.config.getoption("--hostile-seed"))
    work = tmp_path_factory.mktemp("hostile")
    docs = []
    for i in range(count):
        data, fields, body = make_document(rng, i)
        # Names a table must quote, and one that begins like a formula.
        name = rng.choice([f"doc {i:05d}.pstf", f"doc,{i:05d}.pstf", f'"{i:05d}".pstf',
                           f"={i:05d}.pstf", f"doc-{i:05d}.pstf"])
        path = work / name
        path.write_bytes(data)
        docs.append({"path": str(path), "name": name, "fields": fields, "body": body,
                     "starts_with_bom": data.startswith("\ufeff".encode())})
    return {"dir": str(work), "docs": docs}


NOTE_LINE = re.compile(rb"(.+):(\d+): [A-Z_]+ ?: .+")


def run_tool(tool, source, args, corpus, **options):
    proc = subprocess.run([tool, *args], capture_output=True, cwd=source, timeout=1200, **options)
    assert proc.returncode == 0, f"{args[:4]}: exit {proc.returncode}, {proc.stderr[:500]!r}"
    # Standard error holds nothing but conversion notes, each on a document and an offset in it.
    paths = {d["path"].encode() for d in corpus["docs"]}
    for line in proc.stderr.splitlines():
        m = NOTE_LINE.fullmatch(line)
        assert m and m.group(1) in paths, line
    return proc.stdout


def paths(corpus):
    return [d["path"] for d in corpus["docs"]]


# ------------------------------------------------------------------------------------------------
# json and jsonl


@pytest.mark.parametrize("args", [["--format", "jsonl"], ["--format", "jsonl", "--jobs", "3"],
                                  ["--format", "json"]], ids=["jsonl", "jsonl --jobs 3", "json"])
def test_json_reads_back(tool, source, corpus, args):
    out = run_tool(tool, source, args + paths(corpus), corpus).decode("utf-8")
    decoder, objects, i = json.JSONDecoder(), [], 0
    while i < len(out):
        if out[i].isspace():
            i += 1
            continue
        value, i = decoder.raw_decode(out, i)
        objects.append(value)
    assert len(objects) == len(corpus["docs"])
    for doc, obj in zip(corpus["docs"], objects):
        assert obj["file"] == doc["path"]
        assert [(f["type"], f["text"]) for f in obj["fields"]] == doc["fields"], doc["path"]
        assert obj["body"] == doc["body"], doc["path"]
        # A document that begins with U+FEFF begins with a byte-order mark, which has its note.
        bom = ["byte-order-mark"] if doc["starts_with_bom"] else []
        assert [n["kind"] for n in obj["notes"]] == bom, (doc["path"], obj["notes"])


# ------------------------------------------------------------------------------------------------
# eml and mbox


def body_text(paragraphs):
    return "".join(p + "\n" for p in paragraphs)


def check_message(msg, doc, line_end):
    where = doc["path"]
    assert not msg.defects, (where, msg.defects)
    subjects = [t for ty, t in doc["fields"] if ty == "MAIL_SUBJECT"]
    if subjects:
        assert str(msg["Subject"]) == subjects[0], where
    else:
        assert msg["Subject"] is None, where
    for type_ in TYPES:
        texts = [t for ty, t in doc["fields"] if ty == type_]
        if type_ == "MAIL_SUBJECT":
            texts = texts[1:]
        got = [str(v) for v in msg.get_all("X-" + type_, [])]
        assert got == texts, (where, type_)
    # No field's text made a header of its own, and none of these types names a sender: the From
    # every message has is the group of no one.
    names = {n.lower() for n in msg.keys()}
    assert names <= {"from", "subject", "mime-version", "content-type",
                     "content-transfer-encoding"} | {"x-" + t.lower() for t in TYPES}, \
        (where, sorted(names))
    assert str(msg["From"]) == "unknown-sender:;", (where, str(msg["From"]))
    assert msg.get_content_type() == "text/plain" and msg.get_content_charset() == "utf-8"
    assert msg.get_content() == body_text(doc["body"]).replace("\n", line_end), where


def test_eml_reads_back(tool, source, corpus, tmp_path):
    out_dir = tmp_path / "eml"
    run_tool(tool, source, ["--format", "eml", "--jobs", "3", "-o", str(out_dir)] + paths(corpus),
             corpus)
    for doc in corpus["docs"]:
        name = doc["name"][:-len(".pstf")] + ".eml"
        data = (out_dir / name).read_bytes()
        for line in data.split(b"\r\n"):
            assert len(line) <= 998, (doc["path"], len(line))
        check_message(email.message_from_bytes(data, policy=email.policy.default), doc, "\r\n")


def test_mbox_reads_back(tool, source, corpus, tmp_path):
    path = tmp_path / "all.mbox"
    path.write_bytes(run_tool(tool, source, ["--format", "mbox"] + paths(corpus), corpus))
    messages = list(mailbox.mbox(str(path)))
    assert len(messages) == len(corpus["docs"])
    for doc, m in zip(corpus["docs"], messages):
        # mboxrd: one ">" taken from each line of ">"s before "From ", as its readers do.
        raw = re.sub(rb"(?m)^>(>*From )", rb"\1", m.as_bytes(policy=email.policy.compat32))
        check_message(email.message_from_bytes(raw, policy=email.policy.default), doc, "\n")


# ------------------------------------------------------------------------------------------------
# csv, read by Python's csv and by sqlite3's import

COLUMNS = ["MAIL_SUBJECT", "MAIL_CREATOR_NAME", "MAIL_SEARCH_KEY", "body"]


def expected_row(doc, safe):
    cells = [doc["path"]]
    for column in COLUMNS:
        if column == "body":
            cells.append(body_text(doc["body"]))
        else:
            cells.append("\n".join(t for ty, t in doc["fields"] if ty == column))
    if safe:
        cells = ["'" + c if c and (c[0] in "=+-@" or ord(c[0]) < 0x20 or 0x7F <= ord(c[0]) <= 0x9F)
                 else c for c in cells]
    return cells


@pytest.mark.parametrize("safe", [False, True], ids=["exact", "--spreadsheet-safe"])
def test_csv_reads_back(tool, source, corpus, tmp_path, safe):
    args = ["--format", "csv", "--fields", ",".join(COLUMNS)] + \
        (["--spreadsheet-safe"] if safe else []) + paths(corpus)
    out = run_tool(tool, source, args, corpus)
    rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
    assert rows[0] == ["file"] + COLUMNS
    assert len(rows) == len(corpus["docs"]) + 1
    for doc, row in zip(corpus["docs"], rows[1:]):
        assert row == expected_row(doc, safe), doc["path"]
    # sqlite3 reads the same table with a csv reader of its own.
    if not shutil.which("sqlite3"):
        pytest.skip("sqlite3 is not installed")
    table = tmp_path / "table.csv"
    table.write_bytes(out)
    db = tmp_path / "t.db"
    r = subprocess.run(["sqlite3", str(db), f".import --csv {table} docs"], capture_output=True,
                       text=True)
    assert r.returncode == 0 and not r.stderr, r.stderr
    with sqlite3.connect(db) as connection:
        got = connection.execute("SELECT * FROM docs ORDER BY rowid").fetchall()
    assert [list(g) for g in got] == [expected_row(d, safe) for d in corpus["docs"]]
