"""Reads what pstfdump converts with the programs people read mail and tables with: Debian's
Python with its email, mailbox, csv and sqlite3, notmuch, sqlite3, groff and man, bash-completion.
Fixtures (the tool, the source tree, the manual page, the build tree) come from tests/conftest.py;
a client that is not installed skips the cases that need it.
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
import shlex
import shutil
import sqlite3
import subprocess

import pytest

EXAMPLES = ["short", "quarterly-review", "ferry-booking", "delivery-report"]

# A document whose fields try to end their header line, start another header, pass for an
# encoded word, or break a table: (type, text) as the markup writes it and as a reader must get it.
HOSTILE_FIELDS = [
    ("MAIL_SUBJECT", "Hi\nBcc: victim@example.org"),
    ("MAIL_TO", "a@h.example\nBcc: victim@example.org\n"),
    ("MAIL_CONVERSATION_TOPIC", "=?utf-8?q?=41=42?= is not an encoded word here"),
    ("MAIL_MESSAGE_CLASS", "IPM.Note: with \"quotes\", commas, and a ; too"),
    ("MAIL_CREATOR_NAME", "Zoë, \"the\" Müller\nsecond line"),
    ("MAIL_SENDER_NAME", "=?utf-8?b?QmNjOiB2aWN0aW0=?="),
    ("MAIL_FROM", "Eve <eve@h.example>\nTo: victim@example.org"),
]


def need(program):
    if not shutil.which(program):
        pytest.skip(f"{program} is not installed")


def example(source, name):
    return os.path.join(source, "examples", name + ".pstf")


def markup(text):
    """The markup for `text`: & < > as entities; a line end inside a field stays one."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


@pytest.fixture(scope="module")
def hostile(tmp_path_factory):
    """The hostile document's path."""
    lines = [f'<begin_tag type="{type_}">{markup(text)}<end_tag>' for type_, text in HOSTILE_FIELDS]
    lines.append("<p>From the start of a line, a body line that mbox must quote.</p>")
    lines.append("<p>.</p>")
    lines.append("<p>Ünïcödé, \"quotes\", commas, and a very long line " + "x" * 200 + "</p>")
    path = tmp_path_factory.mktemp("hostile") / "hostile.pstf"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return str(path)


@pytest.fixture(scope="module")
def documents(source, hostile):
    """The bundled examples and the hostile document."""
    return [example(source, e) for e in EXAMPLES] + [hostile]


def converted(run_tool, args):
    run = run_tool(args)
    assert run.code == 0, f"{args}: exit {run.code} {run.err!r}"
    return run.out


def tool_fields(run_tool, path):
    """The fields as the tool's json shows them: the reference the converters are held to."""
    doc = json.loads(converted(run_tool, ["--format", "json", path]))
    return [(f["type"], f["text"]) for f in doc["fields"]]


def defects(msg):
    found = list(msg.defects)
    for name, value in msg.items():
        found += [f"{name}: {d!r}" for d in getattr(value, "defects", ())]
    return found


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.strict)


def header_for(type_):
    return {"MAIL_SUBJECT": "Subject", "MAIL_CONVERSATION_TOPIC": "Thread-Topic"}.get(
        type_, "X-" + type_.rstrip(" "))


def assert_message(msg, fields):
    assert not defects(msg), defects(msg)
    assert msg.get_content_type() == "text/plain"
    assert msg.get_content_charset() == "utf-8"
    for type_, text in fields:
        # A field whose text is an address list may be in its own header; all others are found
        # in theirs exactly.
        if type_ in ("MAIL_TO", "MAIL_CC", "MAIL_BCC", "MAIL_FROM", "MAIL_INTERNET_MESSAGE_ID"):
            continue
        values = [str(v) for v in msg.get_all(header_for(type_), [])]
        assert text in values, f"{type_} {text!r} not among {values!r}"


# ------------------------------------------------------------------------------------------------
# eml and mbox, read by Python's email and mailbox


@pytest.mark.parametrize("index", range(len(EXAMPLES) + 1),
                         ids=[*EXAMPLES, "hostile"])
def test_eml_reads_back(run_tool, documents, index):
    path = documents[index]
    out = converted(run_tool, ["--format", "eml", path])
    for line in out.split(b"\r\n"):
        assert len(line) <= 998, f"a line of {len(line)} bytes"
    assert_message(parse(out), tool_fields(run_tool, path))


def test_eml_headers_of_a_booking(run_tool, source):
    msg = parse(converted(run_tool, ["--format", "eml", example(source, "ferry-booking")]))
    assert str(msg["From"]) == "Aegean Crossings Travel <bookings@aegean-crossings.example>"
    assert msg["To"].addresses[0].display_name == "佐藤 美咲 (Misaki Satō)"
    assert msg["Date"].datetime.isoformat() == "2026-06-02T19:04:51+03:00"
    assert "Ferry \"Kallisti\" leaves Piraeus (Πειραιάς)" in msg.get_content()


def test_eml_headers_of_a_review(run_tool, source):
    msg = parse(converted(run_tool, ["--format", "eml", example(source, "quarterly-review")]))
    assert [a.addr_spec for a in msg["To"].addresses] == [
        "o.brekke@harrowgate-logistics.example", "m.quintana@harrowgate-logistics.example"]
    assert msg["Message-ID"] == "<20261005064112.7F3A2@harrowgate-logistics.example>"
    assert msg["Importance"] == "high"


def test_eml_injection(run_tool, hostile):
    assert tool_fields(run_tool, hostile) == HOSTILE_FIELDS
    msg = parse(converted(run_tool, ["--format", "eml", hostile]))
    assert not defects(msg), defects(msg)
    # No field made a header of its own: only the ones the mapping writes are there.
    allowed = {"From", "To", "Subject", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"}
    allowed |= {header_for(t) for t, _ in HOSTILE_FIELDS}
    assert set(msg.keys()) <= allowed, f"unexpected headers {sorted(set(msg.keys()) - allowed)}"
    assert "Bcc" not in msg, "an injected header"
    # What follows a line end is a person of its own field, and no address that is not one.
    assert [a.addr_spec for a in msg["From"].addresses] == ["eve@h.example"], str(msg["From"])
    assert [a.addr_spec for a in msg["To"].addresses] == ["a@h.example"], str(msg["To"])
    assert [g.display_name for g in msg["To"].groups][1:] == ["Bcc: victim@example.org"], \
        str(msg["To"])
    assert str(msg["X-MAIL_TO"]) == "a@h.example\nBcc: victim@example.org\n"
    assert str(msg["Thread-Topic"]).startswith("=?utf-8?q?=41=42?="), \
        "the look-alike was decoded"
    assert str(msg["X-MAIL_SENDER_NAME"]) == "=?utf-8?b?QmNjOiB2aWN0aW0=?=", "look-alike in a name"
    body = msg.get_content()
    assert "From the start of a line" in body and "\n.\n" in body.replace("\r\n", "\n"), body


@pytest.fixture(scope="module")
def mbox_of_documents(run_tool, documents, tmp_path_factory):
    """The documents as one mbox stream, opened by Python's mailbox."""
    path = tmp_path_factory.mktemp("mbox") / "all.mbox"
    path.write_bytes(converted(run_tool, ["--format", "mbox"] + documents))
    return mailbox.mbox(str(path), factory=None, create=False)


def test_mbox_holds_a_message_per_document(mbox_of_documents, documents):
    assert len(mbox_of_documents.keys()) == len(documents)


@pytest.mark.parametrize("index", range(len(EXAMPLES) + 1), ids=[*EXAMPLES, "hostile"])
def test_mbox_message_is_the_eml_message(run_tool, mbox_of_documents, documents, index):
    doc = documents[index]
    msg = parse(mbox_of_documents.get_bytes(mbox_of_documents.keys()[index]))
    assert_message(msg, tool_fields(run_tool, doc))
    eml = parse(converted(run_tool, ["--format", "eml", doc]))
    assert msg.get_content().replace("\r\n", "\n") == eml.get_content().replace("\r\n", "\n"), \
        "the mbox body differs from the eml body"


def test_mbox_separator_lines(mbox_of_documents):
    messages = [mbox_of_documents[k] for k in mbox_of_documents.keys()]
    assert messages[0].get_from().startswith("MAILER-DAEMON "), messages[0].get_from()
    assert messages[2].get_from() == "bookings@aegean-crossings.example Tue Jun  2 16:04:51 2026"


def test_random_messages_read_back(run_tool, tmp_path):
    """Documents of random field texts and bodies, built from the pieces that trip writers up:
    every message parses without a defect, no line passes 78 characters (bar an unbreakable id),
    and free-text fields and the body read back exactly."""
    rnd = random.Random(11)
    pieces = list("aZ09 ,;:\"'()<>@.=?_-\\\t\n") + [
        "é", "€", "😀", "=?", "?=", "=?utf-8?q?", "  ", "From ", "Bcc:", "x" * 90]
    types = ["MAIL_SUBJECT", "MAIL_TO", "MAIL_FROM", "MAIL_CC", "MAIL_SENDER_NAME",
             "MAIL_SENDER_EMAIL_ADDRESS", "MAIL_SUBMIT_TIME", "MAIL_IMPORTANCE",
             "MAIL_INTERNET_MESSAGE_ID", "MAIL_INTERNET_ARTICLE_NUMBER ", "MAIL_MESSAGE_CLASS"]

    def text(n):
        return "".join(rnd.choice(pieces) for _ in range(rnd.randint(0, n)))

    # The filter sends no character for a tab or a four-byte sequence: bodies hold neither, so
    # the text written is the text to read back.
    body_pieces = [p for p in pieces if p not in ("\t", "😀")]
    docs, bodies = [], []
    for n in range(120):
        parts = [f'<begin_tag type="{rnd.choice(types)}">{markup(text(rnd.choice([5, 40, 150])))}'
                 "<end_tag>\n" for _ in range(rnd.randint(0, 6))]
        bodies.append("".join(rnd.choice(body_pieces) for _ in range(rnd.randint(0, 300))))
        parts.append(f"<p>{markup(bodies[-1])}</p>\n")
        path = tmp_path / f"r{n:03}.pstf"
        path.write_text("".join(parts), encoding="utf-8")
        docs.append(str(path))
    objects = [json.loads(line) for line in
               converted(run_tool, ["--format", "jsonl"] + docs).splitlines()]
    mbox_path = tmp_path / "random.mbox"
    mbox_path.write_bytes(converted(run_tool, ["--format", "mbox"] + docs))
    box = mailbox.mbox(str(mbox_path), create=False)
    keys = list(box.keys())
    assert len(keys) == len(docs), f"{len(keys)} messages for {len(docs)} documents"
    for doc, obj, key, body in zip(docs, objects, keys, bodies):
        data = box.get_bytes(key)
        # Addresses beyond ASCII are written as UTF-8, which Python's email reads from text;
        # it notes that such a local part needs a transport that takes UTF-8.
        msg = email.message_from_string(data.decode("utf-8"), policy=email.policy.strict)
        found = [d for d in defects(msg) if "NonASCIILocalPartDefect" not in d]
        assert not found, f"{doc}: defects {found}"
        for line in data.split(b"\n"):
            assert len(line) <= 78 or line.startswith(b"Message-ID: "), f"{doc}: long {line!r}"
        for f in obj["fields"]:
            if f["type"] in ("MAIL_MESSAGE_CLASS", "MAIL_INTERNET_ARTICLE_NUMBER "):
                values = [str(v) for v in msg.get_all(header_for(f["type"]), [])]
                assert f["text"] in values, f"{doc}: {f['text']!r} not among {values!r}"
        subjects = [f["text"] for f in obj["fields"] if f["type"] == "MAIL_SUBJECT"]
        if subjects:
            assert str(msg["Subject"]) == subjects[0], f"{doc}: Subject {msg['Subject']!r}"
        got = [line for line in msg.get_content().split("\n") if line]
        want = [line for line in body.split("\n") if line]
        diff = [(g, w) for g, w in zip(got, want) if g != w]
        assert len(got) == len(want) and not diff, \
            f"{doc}: body {len(got)} lines, {len(want)} written; first difference {diff[:1]!r}"


# ------------------------------------------------------------------------------------------------
# notmuch


@pytest.fixture(scope="module")
def notmuch(run_tool, source, tmp_path_factory):
    """The examples converted to mbox, put in a Maildir and indexed: runs notmuch on it."""
    need("notmuch")
    work = tmp_path_factory.mktemp("notmuch")
    docs = [example(source, e) for e in EXAMPLES]
    mbox_path = work / "all.mbox"
    mbox_path.write_bytes(converted(run_tool, ["--format", "mbox"] + docs))
    maildir = work / "mail"
    md = mailbox.Maildir(str(maildir), create=True)
    for m in mailbox.mbox(str(mbox_path), create=False):
        md.add(mailbox.MaildirMessage(m))
    config = work / "notmuch-config"
    config.write_text(f"[database]\npath={maildir}\n[user]\nname=Test\n"
                      "primary_email=test@example.org\n[new]\ntags=new\n"
                      "[maildir]\nsynchronize_flags=false\n")
    env = dict(os.environ, NOTMUCH_CONFIG=str(config), HOME=str(work))

    def nm(*args):
        return subprocess.run(["notmuch", *args], env=env, capture_output=True, text=True)

    r = nm("new")
    assert r.returncode == 0, f"notmuch new: {r.stderr}"
    return nm


def test_notmuch_holds_every_message(notmuch):
    assert notmuch("count", "*").stdout.strip() == str(len(EXAMPLES))


# (subject words, sender address, author) of each example; the sender of short.pstf is a name
# with no address, written as a group, which notmuch shows as the author but does not index.
NOTMUCH_SEARCHES = [
    pytest.param("Quarterly figures", None, "Zoë Müller", id="short"),
    pytest.param("Łódź depot", "zoe.lindqvist@harrowgate-logistics.example", "Zoë Lindqvist",
                 id="quarterly-review"),
    pytest.param("Σαντορίνη", "bookings@aegean-crossings.example", "Aegean Crossings Travel",
                 id="ferry-booking"),
    pytest.param("Brightwater Dental", "postmaster@mail.harrowgate-logistics.example",
                 "postmaster@mail.harrowgate-logistics.example", id="delivery-report"),
]


@pytest.mark.parametrize("subject, sender, author", NOTMUCH_SEARCHES)
def test_notmuch_finds_subject_and_sender(notmuch, subject, sender, author):
    r = notmuch("search", "--format=json", f'subject:"{subject}"')
    found = json.loads(r.stdout or "[]")
    assert len(found) == 1, f"subject:{subject} finds {len(found)}: {r.stderr}"
    assert found[0]["authors"] == author
    if sender:
        r = notmuch("search", "--output=messages", f"from:{sender}")
        assert len(r.stdout.split()) == 1, f"from:{sender} finds {r.stdout!r}"
        r = notmuch("search", "--output=messages", f'from:"{author.split()[0]}"')
        assert len(r.stdout.split()) >= 1, f"from:{author.split()[0]} finds nothing"


# ------------------------------------------------------------------------------------------------
# csv, read by Python's csv and by sqlite3

CSV_COLUMNS = ["MAIL_FROM", "MAIL_TO", "MAIL_SUBJECT", "MAIL_INTERNET_ARTICLE_NUMBER", "body"]
CSV_HEADER = ["file", "MAIL_FROM", "MAIL_TO", "MAIL_SUBJECT", "MAIL_INTERNET_ARTICLE_NUMBER ",
              "body"]


@pytest.fixture(scope="module")
def table(run_tool, source, tmp_path_factory):
    """The examples and a document of awkward cells as csv: (documents, the bytes written)."""
    path = tmp_path_factory.mktemp("table") / "table.pstf"
    path.write_text('<begin_tag type="MAIL_SUBJECT">a, "quoted" subject&#10;over two lines'
                    '<end_tag>\n'
                    '<begin_tag type="MAIL_TO">a@x.example<end_tag>\n'
                    '<begin_tag type="MAIL_TO">b@x.example<end_tag>\n'
                    '<begin_tag type="MAIL_FROM"> Zoë, Müller <end_tag>\n'
                    "<p>Body, with \"quotes\"</p><p>and a second paragraph: 東京</p>\n",
                    encoding="utf-8")
    docs = [example(source, e) for e in EXAMPLES] + [str(path)]
    return docs, converted(run_tool, ["--format", "csv", "--fields", ",".join(CSV_COLUMNS)] + docs)


def csv_rows(data):
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))


def test_csv_rows_are_the_fields(run_tool, table):
    docs, data = table
    rows = csv_rows(data)
    assert rows[0] == CSV_HEADER
    assert len(rows) == len(docs) + 1
    for doc, row in zip(docs, rows[1:]):
        j = json.loads(converted(run_tool, ["--format", "json", doc]))
        cells = [doc] + ["\n".join(f["text"] for f in j["fields"] if f["type"] == c)
                         for c in CSV_HEADER[1:-1]]
        assert row[:-1] == cells
    assert rows[-1][2] == "a@x.example\nb@x.example", "a type given twice is joined"
    assert rows[-1][5] == 'Body, with "quotes"\nand a second paragraph: 東京\n'


def test_csv_into_sqlite(table, tmp_path):
    need("sqlite3")
    _, data = table
    csv_path = tmp_path / "all.csv"
    csv_path.write_bytes(data)
    db = tmp_path / "all.db"
    r = subprocess.run(["sqlite3", str(db), f".import --csv {csv_path} mail"], capture_output=True,
                       text=True)
    assert r.returncode == 0 and not r.stderr, f"sqlite3: {r.stderr}"
    con = sqlite3.connect(db)
    got = [list(r) for r in con.execute("SELECT * FROM mail ORDER BY rowid")]
    names = [d[0] for d in con.execute("SELECT * FROM mail").description]
    assert names == CSV_HEADER
    assert got == csv_rows(data)[1:], "sqlite3 rows differ from the csv module's"


# ------------------------------------------------------------------------------------------------
# -o DIR


def test_output_dir_holds_what_standard_output_gets(run_tool, source, tmp_path):
    out_dir = tmp_path / "out"
    docs = [example(source, e) for e in EXAMPLES]
    r = run_tool(["--format", "eml", "-o", str(out_dir)] + docs)
    assert r.code == 0 and r.out == b"", f"exit {r.code} {r.err!r}"
    assert sorted(os.listdir(out_dir)) == sorted(e + ".eml" for e in EXAMPLES)
    for e in EXAMPLES:
        alone = converted(run_tool, ["--format", "eml", example(source, e)])
        assert (out_dir / (e + ".eml")).read_bytes() == alone, \
            f"{e}.eml differs from the same message on standard output"


def test_output_dir_keeps_files_unless_forced(run_tool, source, tmp_path):
    out_dir = tmp_path / "out"
    docs = [example(source, e) for e in EXAMPLES]
    converted(run_tool, ["--format", "eml", "-o", str(out_dir)] + docs)
    # Kept unless --force; the others still written; exit 1.
    victim = out_dir / "short.eml"
    victim.write_text("mine")
    os.remove(out_dir / "ferry-booking.eml")
    r = run_tool(["--format", "eml", "-o", str(out_dir)] + docs)
    assert r.code == 1
    assert b"exists" in r.err, r.err
    assert victim.read_text() == "mine", "an output was overwritten without --force"
    assert (out_dir / "ferry-booking.eml").exists(), "a new output not written"
    r = run_tool(["--format", "eml", "--force", "-o", str(out_dir)] + docs)
    assert r.code == 0, f"--force: exit {r.code} {r.err!r}"
    assert victim.read_bytes().startswith(b"From: "), "--force did not replace"


def test_output_dir_gets_nothing_of_a_failed_document(run_tool, source, tmp_path):
    # Nor anything half-written.
    out_dir = tmp_path / "out"
    r = run_tool(["--format", "csv", "-o", str(out_dir), str(tmp_path / "missing.pstf"),
                  example(source, "short")])
    assert r.code == 1
    names = sorted(os.listdir(out_dir))
    assert "missing.csv" not in names and "short.csv" in names, names
    assert not [n for n in names if n.startswith(".")], f"temporary files left: {names}"
    with open(out_dir / "short.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert len(rows) == 2 and rows[0][0] == "file", rows


def test_output_dir_refuses_a_second_input_of_the_same_name(run_tool, source, tmp_path):
    # Even with --force.
    twin = tmp_path / "twin" / "short.pstf"
    twin.parent.mkdir()
    shutil.copy(example(source, "quarterly-review"), twin)
    r = run_tool(["--format", "mbox", "--force", "-o", str(tmp_path / "out"),
                  example(source, "short"), str(twin)])
    assert r.code == 1 and b"earlier" in r.err, f"{r.code} {r.err!r}"


@pytest.mark.parametrize("fmt, ext", [("eml", ".eml"), ("json", ".json")])
def test_output_dir_keeps_the_path_below_a_walked_directory(run_tool, source, tmp_path, fmt, ext):
    # What another format writes goes beside it.
    tree = tmp_path / "tree"
    (tree / "2026" / "q3").mkdir(parents=True)
    shutil.copy(example(source, "short"), tree / "top.pstf")
    shutil.copy(example(source, "quarterly-review"), tree / "2026" / "q3" / "review.pstf")
    tree_out = tmp_path / "tree-out"
    r = run_tool(["--format", fmt, "-o", str(tree_out), "-r", str(tree)])
    assert r.code == 0 and r.out == b"", f"{r.code} {r.err!r}"
    for below in ("top", "2026/q3/review"):
        assert (tree_out / (below + ext)).is_file(), f"no {below}{ext}"
    if fmt == "json":
        assert json.loads((tree_out / "2026/q3/review.json").read_text())["fields"], \
            "review.json holds no fields"


def small_files():
    """A file size limit, which makes writes fail as a full disk does, without one."""
    import resource
    import signal
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))


@pytest.mark.parametrize("fmt, ext", [("text", ".txt"), ("json", ".json"), ("eml", ".eml"),
                                      ("csv", ".csv")])
def test_output_dir_that_will_not_take_the_output(run_tool, source, tmp_path, fmt, ext):
    # One line naming it and the reason, exit 1, nothing left.
    full_dir = tmp_path / "full"
    r = run_tool(["--format", fmt, "-o", str(full_dir), example(source, "quarterly-review")],
                 preexec_fn=small_files)
    err = r.err.decode(errors="replace")
    assert r.code == 1 and err.count("\n") == 1 and "File too large" in err and ext in err, \
        f"exit {r.code} {err!r}"
    assert os.listdir(full_dir) == [], f"left {os.listdir(full_dir)}"


def test_eml_of_several_files_needs_an_output_dir(run_tool, source):
    assert run_tool(["--format", "eml"] + [example(source, e) for e in EXAMPLES]).code == 2


# ------------------------------------------------------------------------------------------------
# --fields, --list-fields


def test_list_fields(run_tool):
    rows = [line.split("\t") for line in converted(run_tool, ["--list-fields"]).decode()
            .splitlines()]
    assert len(rows) == 82, f"{len(rows)} field types"
    assert rows[0] == ["MAIL_TO", "0x1366A", "0x1366A"]
    assert rows[8] == ["MAIL_PRIORITY", "0x14E8D", "0x136A9"]
    assert rows[66][0] == "MAIL_INTERNET_ARTICLE_NUMBER "


def test_fields_with_the_body(run_tool, source):
    text = converted(run_tool, ["--fields", "MAIL_SUBJECT,body", example(source, "ferry-booking")])
    text = text.decode()
    assert "[MAIL_SUBJECT: " in text and "MAIL_FROM" not in text and "Kallisti" in text, text


def test_fields_without_the_body(run_tool, source):
    # The fields chosen keep a line each and nothing else is left.
    text = converted(run_tool, ["--fields", "MAIL_FROM,MAIL_SUBJECT",
                                example(source, "ferry-booking")]).decode()
    lines = [line for line in text.splitlines() if not line.startswith("\\ ")]
    assert [line.split(":")[0] for line in lines] == ["[MAIL_FROM", "[MAIL_SUBJECT"], lines


def test_fields_in_json(run_tool, source):
    j = json.loads(converted(run_tool, ["--format", "json", "--fields", "MAIL_TO,MAIL_FROM",
                                        example(source, "ferry-booking")]))
    assert sorted({f["type"] for f in j["fields"]}) == ["MAIL_FROM", "MAIL_TO"], j["fields"]


def test_fields_in_eml(run_tool, source):
    msg = parse(converted(run_tool, ["--format", "eml", "--fields", "MAIL_SUBJECT",
                                     example(source, "ferry-booking")]))
    assert msg["Subject"] and str(msg["From"]) == "unknown-sender:;" \
        and not msg.get_content().strip()


@pytest.mark.parametrize("bad", ["MAIL_NOPE", "MAIL_TO,,MAIL_CC", "mail_to"])
def test_fields_refused(run_tool, source, bad):
    r = run_tool(["--fields", bad, example(source, "ferry-booking")])
    assert r.code == 2 and b"--fields" in r.err, f"{r.code} {r.err!r}"


# ------------------------------------------------------------------------------------------------
# The manual page, the completion, the install


def test_man_page(run_tool, man_page):
    need("groff")
    r = subprocess.run(["groff", "-ww", "-man", "-Tutf8", man_page], capture_output=True,
                       text=True)
    assert r.returncode == 0 and not r.stderr, f"groff: {r.stderr}"
    text = r.stdout
    if shutil.which("man"):
        r = subprocess.run(["man", "--warnings", "-l", man_page], capture_output=True, text=True,
                           env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        assert r.returncode == 0 and not r.stderr, f"man --warnings: {r.stderr}"
    # Every option of --help is in the page, and every exit status.
    help_text = converted(run_tool, ["--help"]).decode()
    options = set(re.findall(r"(--[a-z][a-z-]+)", help_text.split("Formats:")[0]))
    plain = re.sub(r".\x08", "", text).replace("\u2010", "-").replace("\u2212", "-")
    for o in sorted(options):
        assert o in plain, f"the page does not describe {o}"
    version = converted(run_tool, ["--version"]).decode().split("\n")[0].split()[-1]
    assert f"pstfdump {version}" in plain, f"the page does not name version {version}"
    for status in ("0", "1", "2", "3"):
        assert re.search(rf"^\s+{status}\s", plain, re.M), f"exit status {status} not described"


def complete(tool, source, line):
    """What the bash completion makes of the command `line`, completed at its end, as bash and
    readline use it: bash splits the line into words at blanks and at the word-break characters
    (= and : among them), and readline replaces only the text after the last of those with each
    reply. Gives the lines the replies make; with no line, what `complete -p pstfdump` says."""
    loader = "/usr/share/bash-completion/bash_completion"
    if not os.path.exists(loader):
        pytest.skip("bash-completion is not installed")
    completion = os.path.join(source, "tools", "pstfdump", "pstfdump.bash-completion")
    words = [w for w in re.split(r"(\s+|[=:]+)", line) if w and not w.isspace()]
    if line and line[-1].isspace():
        words.append("")
    replaced = re.split(r"[\s=:]", line)[-1]  # what readline replaces
    script = f"""
source {loader}
source {completion}
if [ $# -eq 0 ]; then complete -p pstfdump; exit; fi
COMP_WORDS=("$@"); COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
COMP_LINE={shlex.quote(line)}; COMP_POINT=${{#COMP_LINE}}
COMPREPLY=(); _pstfdump pstfdump "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    env = dict(os.environ, PATH=os.path.dirname(tool) + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script, "bash", *words],
                       capture_output=True, text=True, env=env)
    assert r.returncode == 0, f"bash: {r.stderr}"
    if not line:
        return r.stdout
    return sorted(line[:len(line) - len(replaced)] + reply for reply in r.stdout.split())


def test_completion_is_loaded(tool, source):
    assert "_pstfdump" in complete(tool, source, "").splitlines()[0]


# (what is typed, the lines completion makes of it: all of them, or among more where "among").
COMPLETIONS = [
    pytest.param("pstfdump --fo", ["pstfdump --format"], "among", id="long option"),
    pytest.param("pstfdump --format ", [f"pstfdump --format {f}" for f in
                                        ["csv", "eml", "events", "json", "jsonl", "maildir", "mbox",
                                         "text"]],
                 "all", id="formats"),
    pytest.param("pstfdump --fields MAIL_SUBJ", ["pstfdump --fields MAIL_SUBJECT"], "all",
                 id="a field type"),
    pytest.param("pstfdump --fields MAIL_TO,MAIL_CC,MAIL_SUBJ",
                 ["pstfdump --fields MAIL_TO,MAIL_CC,MAIL_SUBJECT"], "all", id="the last of a list"),
    pytest.param("pstfdump --fields=MAIL_TO,bo", ["pstfdump --fields=MAIL_TO,body"], "all",
                 id="--fields="),
    pytest.param("pstfdump --format=mb", ["pstfdump --format=mbox"], "all", id="--format="),
    pytest.param("pstfdump -f js", ["pstfdump -f json", "pstfdump -f jsonl"], "all",
                 id="short option"),
    pytest.param("pstfdump --rec", ["pstfdump --recursive"], "all", id="--recursive"),
    pytest.param("pstfdump --fields MAIL_TO,in_", ["pstfdump --fields MAIL_TO,in_reply_to"], "all",
                 id="a column of the table"),
    pytest.param("pstfdump --fields MAIL_TO,mes", ["pstfdump --fields MAIL_TO,message_id"], "all",
                 id="the message id column"),
    pytest.param("pstfdump -j ", [], "all", id="a number"),
    pytest.param("pstfdump --line-end ", ["pstfdump --line-end crlf", "pstfdump --line-end lf"],
                 "all", id="line ends"),
]


def test_completion_offers_the_options_of_the_help(run_tool, tool, source):
    help_text = converted(run_tool, ["--help"]).decode()
    listed = help_text.split("Options:\n", 1)[1].split("\n\n", 1)[0]
    # Each option's names are in the first 24 columns of its line.
    named = {w for line in listed.splitlines()
             for w in re.findall(r"(?<![\w-])--?[a-zA-Z0-9][\w-]*", line[:24])}
    offered = {line.split()[-1] for line in complete(tool, source, "pstfdump -")}
    assert offered == named


@pytest.mark.parametrize("line, made, how", COMPLETIONS)
def test_completion(tool, source, line, made, how):
    got = complete(tool, source, line)
    if how == "all":
        assert got == made
    else:
        assert set(made) <= set(got), got


def test_install_puts_page_and_completion_where_they_are_found(build_dir, cmake, tmp_path):
    """`cmake --install` of the tool's component puts the page and the completion where man and
    bash-completion look under the prefix, and man finds the page there."""
    prefix = tmp_path / "prefix"
    r = subprocess.run([cmake, "--install", build_dir, "--prefix", str(prefix), "--component",
                        "tools"], capture_output=True, text=True)
    assert r.returncode == 0, f"cmake --install: {r.stderr}"
    page = prefix / "share" / "man" / "man1" / "pstfdump.1"
    completion = prefix / "share" / "bash-completion" / "completions" / "pstfdump"
    for path in (page, completion, prefix / "bin" / "pstfdump"):
        assert path.is_file(), f"{path} not installed"
    if shutil.which("man"):
        r = subprocess.run(["man", "--warnings", "-M", str(prefix / "share" / "man"), "pstfdump"],
                           capture_output=True, text=True,
                           env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        assert r.returncode == 0 and not r.stderr, f"man pstfdump: {r.returncode} {r.stderr}"
        assert "--list-fields" in r.stdout.replace("\u2010", "-")
