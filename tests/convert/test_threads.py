"""Replies thread: the ids of a document's own header block (its first
MAIL_TRANSPORT_MESSAGE_HEADERS field) become the message's Message-ID, In-Reply-To and References,
read back by Python's email from eml, mbox and Maildir; csv and json give the same ids; notmuch
finds one thread per conversation of a generated set, and mutt shows one of them as its tree.
Fixtures (the tool) come from tests/conftest.py.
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
import subprocess
import time

import pytest

BLOCK = "MAIL_TRANSPORT_MESSAGE_HEADERS"
FROM = "Alice Example <alice@h.example>"
NOTE = "MAIL_TRANSPORT_MESSAGE_HEADERS: "


def markup(text):
    """`text` as a field's markup: & < > as entities, line ends (CR LF too) as they are."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def document(fields):
    return "".join(f'<begin_tag type="{t}">{markup(v)}<end_tag>\n' for t, v in fields) + \
        "<p>The body.</p>\n"


def crlf(lines):
    return "\r\n".join(lines) + "\r\n"


def lf(lines):
    return "\n".join(lines) + "\n"


# (block, other fields, the headers the message must have (None: no such header), the conversion
# notes on the block, as the tool writes them after the offset).
ROWS = [
    pytest.param(
        crlf(["Received: from mx.h.example", "Message-ID: <m3@h.example>",
              "In-Reply-To: <m2@h.example>", "References: <m1@h.example>", "\t<m2@h.example>"]),
        [], {"Message-ID": "<m3@h.example>", "In-Reply-To": "<m2@h.example>",
             "References": "<m1@h.example> <m2@h.example>"}, [],
        id="folded-references-crlf"),
    pytest.param(
        lf(["Message-ID: <m3@h.example>", "In-Reply-To:", " <m2@h.example>",
            "References: <m1@h.example>", " <m2@h.example>"]),
        [], {"Message-ID": "<m3@h.example>", "In-Reply-To": "<m2@h.example>",
             "References": "<m1@h.example> <m2@h.example>"}, [],
        id="folded-lf-only"),
    pytest.param(
        crlf(["References: " + " ".join(f"<r{n}.{'x' * 20}@lists.h.example>" for n in range(9)),
              "In-Reply-To: <r8.xxxxxxxxxxxxxxxxxxxx@lists.h.example> <other@h.example>"]),
        [], {"References": " ".join(f"<r{n}.{'x' * 20}@lists.h.example>" for n in range(9)),
             "In-Reply-To": "<r8.xxxxxxxxxxxxxxxxxxxx@lists.h.example> <other@h.example>",
             "Message-ID": None}, [],
        id="several-ids"),
    pytest.param(
        crlf(["references: <m1@h.example> <not an id> <m2@h..example> <m3@h.example>",
              "IN-REPLY-TO: m3@h.example", "Message-ID: <m4 @h.example>"]),
        [], {"References": "<m1@h.example> <m3@h.example>", "In-Reply-To": None,
             "Message-ID": None},
        ['"<not an id>" in References is not in the form <left@right>: left out',
         '"<m2@h..example>" in References is not in the form <left@right>: left out',
         '"m3@h.example" in In-Reply-To holds no id in the form <left@right>: no In-Reply-To',
         '"<m4 @h.example>" in Message-ID is not one id in the form <left@right>: no Message-ID'],
        id="malformed-ids"),
    pytest.param(
        crlf(['In-Reply-To: Your message of "Mon, 5 Oct 2026 <x@y.example>"',
              "  <m1@h.example> (sent <m0@h.example> before)",
              "Message-ID : <m2@h.example>"]),
        [], {"In-Reply-To": "<m1@h.example>", "Message-ID": "<m2@h.example>"}, [],
        id="words-comments-quotes"),
    pytest.param(
        crlf(["Received: from mx.h.example", "Subject: not taken", "X-Mailer: none"]),
        [], {"In-Reply-To": None, "References": None, "Message-ID": None}, [],
        id="no-such-line"),
    pytest.param(
        "Dear all,\r\nplease see <m1@h.example> below.\r\nIn reply to: nothing\r\n",
        [], {"In-Reply-To": None, "References": None, "Message-ID": None},
        ['"Dear all,\\x0A\\x0Aplease see <m1@h.example> below.\\x0A\\x0AIn reply to: no..." holds '
         "no header lines: no Message-ID, In-Reply-To or References from it"],
        id="not-headers"),
    pytest.param(
        crlf(["From: Mallory <mallory@evil.example>", "To: victim@evil.example",
              "Bcc: victim@evil.example", "Subject: forged", "Date: Mon, 5 Oct 2026 08:00 +0000",
              "Reply-To: mallory@evil.example", "In-Reply-To: <m1@h.example>"]),
        [("MAIL_SUBJECT", "the real one")],
        {"From": FROM, "To": None, "Bcc": None, "Reply-To": None, "Date": None,
         "Subject": "the real one", "In-Reply-To": "<m1@h.example>"}, [],
        id="forged-from"),
    pytest.param(
        crlf(["Message-ID: <block@h.example>", "In-Reply-To: <m1@h.example>"]),
        [("MAIL_INTERNET_MESSAGE_ID", "<field@h.example>")],
        {"Message-ID": "<field@h.example>", "In-Reply-To": "<m1@h.example>"}, [],
        id="message-id-field-first"),
    pytest.param(
        crlf(["In-Reply-To: <m1@h.example>", "In-Reply-To: <m2@h.example>"]),
        [], {"In-Reply-To": "<m1@h.example>"}, ["a second In-Reply-To line: passed over"],
        id="second-line"),
]

FORMATS = ["eml", "eml-lf", "mbox", "maildir"]


def convert(run_tool, path, fmt, tmp_path):
    """The message of `path` in format `fmt`, read by Python's email (policy.default), and the
    tool's standard error."""
    policy = email.policy.default
    if fmt == "maildir":
        box = tmp_path / "box"
        run = run_tool(["--format", "maildir", "-o", str(box), path])
        assert run.code == 0, run.err
        (msg,) = mailbox.Maildir(str(box), factory=lambda f: email.message_from_binary_file(
            f, policy=policy), create=False)
        return msg, run.errtext()
    args = {"eml": ["--format", "eml"], "eml-lf": ["--format", "eml", "--line-end", "lf"],
            "mbox": ["--format", "mbox"]}[fmt]
    run = run_tool([*args, path])
    assert run.code == 0, run.err
    if fmt == "mbox":
        mbox_path = tmp_path / "one.mbox"
        mbox_path.write_bytes(run.out)
        (msg,) = mailbox.mbox(str(mbox_path), factory=lambda f: email.message_from_binary_file(
            f, policy=policy), create=False)
        return msg, run.errtext()
    return email.message_from_bytes(run.out, policy=policy), run.errtext()


def defects(msg):
    found = list(msg.defects)
    for name, value in msg.items():
        found += [f"{name}: {d!r}" for d in getattr(value, "defects", ())]
    return found


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("block, fields, headers, notes", ROWS)
def test_a_block_gives_its_ids(run_tool, tmp_path, fmt, block, fields, headers, notes):
    path = tmp_path / "d.pstf"
    path.write_bytes(document([("MAIL_FROM", FROM), *fields, (BLOCK, block)]).encode())
    msg, err = convert(run_tool, str(path), fmt, tmp_path)
    assert not defects(msg), defects(msg)
    for name, value in headers.items():
        got = [str(v) for v in msg.get_all(name, [])]
        assert got == ([] if value is None else [value]), name
    # The block is whole in its X- header, whatever was taken from it, as the document gives it:
    # each byte of a CR LF a line end, a tab nothing.
    assert [str(v) for v in msg.get_all("X-" + BLOCK)] == \
        [block.replace("\r\n", "\n\n").replace("\t", "")]
    offset = path.read_bytes().index(b'<begin_tag type="' + BLOCK.encode())
    said = [line.split(f":{offset}: ", 1)[1] for line in err.splitlines()
            if f":{offset}: {NOTE}" in line]
    assert said == [NOTE + n for n in notes]


def test_notes_are_checked_and_never_fail_a_conversion(run_tool, tmp_path):
    path = tmp_path / "d.pstf"
    path.write_bytes(document([(BLOCK, "no headers in here\r\n")]).encode())
    run = run_tool(["--check", "--format", "eml", str(path)])
    assert run.code == 3 and "holds no header lines" in run.text(), run.out
    run = run_tool(["-q", "--format", "eml", str(path)])
    assert run.code == 0 and run.err == b""


def test_thread_topic(run_tool, tmp_path):
    path = tmp_path / "d.pstf"
    path.write_bytes(document([("MAIL_CONVERSATION_TOPIC", "Figures for Q3, =?not?= encoded"),
                               ("MAIL_CONVERSATION_TOPIC", "a second topic")]).encode())
    msg, err = convert(run_tool, str(path), "eml", tmp_path)
    assert not defects(msg), defects(msg)
    assert [str(v) for v in msg.get_all("Thread-Topic")] == ["Figures for Q3, =?not?= encoded"]
    # A second topic has no header of its own to go to: it stays as it was.
    assert [str(v) for v in msg.get_all("X-MAIL_CONVERSATION_TOPIC")] == ["a second topic"]
    assert "MAIL_CONVERSATION_TOPIC: a second topic: in X-MAIL_CONVERSATION_TOPIC alone" in err


def test_only_the_first_block_is_read(run_tool, tmp_path):
    path = tmp_path / "d.pstf"
    path.write_bytes(document([(BLOCK, "In-Reply-To: <m1@h.example>\n"),
                               (BLOCK, "In-Reply-To: <m2@h.example>\n")]).encode())
    msg, _ = convert(run_tool, str(path), "eml", tmp_path)
    assert [str(v) for v in msg.get_all("In-Reply-To")] == ["<m1@h.example>"]
    assert len(msg.get_all("X-" + BLOCK)) == 2


def test_a_block_beyond_what_memory_holds(run_tool, tmp_path):
    """A block of many lines, read back from the temporary file the document is spooled to (and
    in json, as its text calls come)."""
    lines = [f"Received: from relay{n}.h.example by h.example" for n in range(3000)]
    lines += ["In-Reply-To: <p@h.example>", "References: <r@h.example>", "\t<p@h.example>"]
    path = tmp_path / "d.pstf"
    path.write_bytes(document([(BLOCK, crlf(lines))]).encode())
    assert path.stat().st_size > 2 * 64 * 1024
    msg, _ = convert(run_tool, str(path), "eml", tmp_path)
    assert (str(msg["In-Reply-To"]), str(msg["References"])) == \
        ("<p@h.example>", "<r@h.example> <p@h.example>")
    got = json.loads(run_tool(["--format", "json", str(path)]).out)
    assert (got["in_reply_to"], got["references"]) == (["<p@h.example>"],
                                                        ["<r@h.example>", "<p@h.example>"])


# ------------------------------------------------------------------------------------------------
# csv and json: the same reading


@pytest.fixture
def blocks(tmp_path):
    """A document per row of ROWS, with what its message says: (path, In-Reply-To, References)."""
    made = []
    for n, row in enumerate(ROWS):
        block, fields, _, _ = row.values
        path = tmp_path / f"{n:02d}-{row.id}.pstf"
        path.write_bytes(document([("MAIL_FROM", FROM), *fields, (BLOCK, block)]).encode())
        made.append(str(path))
    return made


def message_ids(run_tool, path):
    msg = email.message_from_bytes(run_tool(["--format", "eml", "-q", path]).out,
                                   policy=email.policy.default)
    return (str(msg.get("In-Reply-To", "")).split(), str(msg.get("References", "")).split())


def test_csv_columns_hold_the_message_ids(run_tool, blocks):
    run = run_tool(["--format", "csv", "-q", "--fields", "MAIL_SUBJECT,in_reply_to,references",
                    *blocks])
    assert run.code == 0, run.err
    rows = list(csv.reader(io.StringIO(run.text(), newline="")))
    assert rows[0] == ["file", "MAIL_SUBJECT", "in_reply_to", "references"]
    assert [r[0] for r in rows[1:]] == blocks
    for path, row in zip(blocks, rows[1:]):
        assert (row[2].split(), row[3].split()) == message_ids(run_tool, path), path


def test_csv_notes_are_those_of_its_columns(run_tool, blocks):
    malformed = next(p for p in blocks if "malformed" in p)
    run = run_tool(["--format", "csv", "--fields", "references", malformed])
    said = [line for line in run.errtext().splitlines() if NOTE in line]
    assert len(said) == 2 and all("in References" in line for line in said), said
    run = run_tool(["--format", "csv", "--fields", "MAIL_SUBJECT", malformed])
    assert run.code == 0 and run.err == b"", run.err


def test_json_keys_hold_the_message_ids(run_tool, blocks):
    for path in blocks:
        got = json.loads(run_tool(["--format", "json", path]).out)
        assert list(got)[-2:] == ["in_reply_to", "references"], path
        assert (got["in_reply_to"], got["references"]) == message_ids(run_tool, path), path


def test_json_without_a_block_has_no_keys(run_tool, tmp_path):
    path = tmp_path / "d.pstf"
    path.write_bytes(document([("MAIL_SUBJECT", "s")]).encode())
    got = json.loads(run_tool(["--format", "json", str(path)]).out)
    assert "in_reply_to" not in got and "references" not in got


@pytest.mark.parametrize("column", ["message_id", "references"])
@pytest.mark.parametrize("fmt", ["eml", "json", "text"])
def test_the_columns_are_csvs_alone(run_tool, tmp_path, fmt, column):
    path = tmp_path / "d.pstf"
    path.write_bytes(document([]).encode())
    run = run_tool(["--format", fmt, "--fields", f"MAIL_SUBJECT,{column}", str(path)])
    assert run.code == 2 and f"{column} is a column of --format csv alone".encode() in run.err, \
        run.err


# ------------------------------------------------------------------------------------------------
# The message's own id beside its replies' ids: csv's message_id column and json's key hold what
# eml's Message-ID holds, so that a table joins a reply's in_reply_to to the row of its parent.

ID_FIELD = "MAIL_INTERNET_MESSAGE_ID"
LONGEST = "<" + "a" * (986 - len("<@h.example>")) + "@h.example>"  # what one header line holds

# (the message id fields, the block or None, the id eml's Message-ID holds or None, the notes
# of csv's message_id column, as the tool writes them after the offset).
ID_ROWS = [
    pytest.param(["<field@h.example>"], None, "<field@h.example>", [], id="field-only"),
    pytest.param([], crlf(["Received: from mx.h.example", "Message-ID: <block@h.example>",
                           "In-Reply-To: <p@h.example>"]),
                 "<block@h.example>", [], id="block-only"),
    pytest.param([], lf(["Message-ID:", " <folded@h.example>"]), "<folded@h.example>", [],
                 id="block-only-folded"),
    pytest.param(["<field@h.example>"], crlf(["Message-ID: <block@h.example>"]),
                 "<field@h.example>", [], id="both"),
    pytest.param([], crlf(["In-Reply-To: <p@h.example>"]), None, [], id="neither"),
    pytest.param([], None, None, [], id="neither-no-block"),
    pytest.param([], crlf(["Message-ID: <m4 @h.example>", "References: <p@h.example>"]), None,
                 [NOTE + '"<m4 @h.example>" in Message-ID is not one id in the form '
                  "<left@right>: no Message-ID"], id="malformed-in-block"),
    pytest.param([], crlf(["Message-ID: <a@h.example> <b@h.example>"]), None,
                 [NOTE + '"<a@h.example> <b@h.example>" in Message-ID is not one id in the form '
                  "<left@right>: no Message-ID"], id="two-ids-in-block"),
    # The document's own field says it has an id, one that cannot be written: the block's is not
    # taken over it.
    pytest.param(["1.2 at h"], crlf(["Message-ID: <block@h.example>"]), None,
                 [f'{ID_FIELD}: "1.2 at h" is not in the form <left@right>: no Message-ID'],
                 id="malformed-field-beside-block"),
    pytest.param(["1.2 at h", "<second@h.example>"], crlf(["Message-ID: <block@h.example>"]),
                 "<second@h.example>",
                 [f'{ID_FIELD}: "1.2 at h" is not in the form <left@right>: no Message-ID'],
                 id="first-field-malformed"),
    pytest.param([], "Dear all,\r\nsee <m1@h.example>\r\n", None,
                 [NOTE + '"Dear all,\\x0A\\x0Asee <m1@h.example>\\x0A\\x0A" holds no header '
                  "lines: no Message-ID, In-Reply-To or References from it"], id="not-headers"),
    pytest.param([LONGEST], crlf(["Message-ID: <block@h.example>"]), LONGEST, [], id="longest"),
    pytest.param([LONGEST[:-11] + "a@h.example>"], crlf(["Message-ID: <block@h.example>"]), None,
                 [f'{ID_FIELD}: "{LONGEST[:60]}..." is not in the form <left@right>: '
                  "no Message-ID"], id="one-byte-too-long"),
]


def id_document(tmp_path, name, ids, block):
    fields = [("MAIL_FROM", FROM), ("MAIL_SUBJECT", name)] + [(ID_FIELD, i) for i in ids]
    if block is not None:
        fields.append((BLOCK, block))
    path = tmp_path / f"{name}.pstf"
    path.write_bytes(document(fields).encode())
    return str(path)


def eml_message_id(run_tool, path):
    msg = email.message_from_bytes(run_tool(["--format", "eml", "-q", path]).out,
                                   policy=email.policy.default)
    assert not defects(msg), defects(msg)
    got = msg.get_all("Message-ID", [])
    return str(got[0]) if got else None


@pytest.fixture
def id_documents(tmp_path):
    return [(id_document(tmp_path, row.id, *row.values[:2]), *row.values[2:]) for row in ID_ROWS]


def test_csv_message_id_is_emls_message_id(run_tool, id_documents):
    paths = [path for path, _, _ in id_documents]
    run = run_tool(["--format", "csv", "-q", "--fields", "MAIL_SUBJECT,message_id,in_reply_to",
                    *paths])
    assert run.code == 0, run.err
    rows = list(csv.reader(io.StringIO(run.text(), newline="")))
    assert rows[0] == ["file", "MAIL_SUBJECT", "message_id", "in_reply_to"]
    assert [r[0] for r in rows[1:]] == paths
    for (path, expected, _), row in zip(id_documents, rows[1:]):
        assert row[2] == (expected or ""), path
        assert eml_message_id(run_tool, path) == expected, path


def test_json_message_id_is_emls_message_id(run_tool, id_documents):
    for path, expected, _ in id_documents:
        got = json.loads(run_tool(["--format", "json", "-q", path]).out)
        if "<begin_tag type=\"" + BLOCK not in open(path, encoding="utf-8").read():
            # Objects of documents without a header block stay as they were.
            assert "message_id" not in got and "in_reply_to" not in got, path
            continue
        assert list(got)[-3:] == ["message_id", "in_reply_to", "references"], path
        assert got["message_id"] == expected, path
        assert json.loads(run_tool(["--format", "jsonl", "-q", path]).out) == got, path


@pytest.mark.parametrize("fmt", ["csv", "eml"])
def test_message_id_notes_are_emls(run_tool, id_documents, fmt):
    """csv's message_id column tells what eml's Message-ID tells, and nothing of the lines it
    does not hold."""
    for path, _, notes in id_documents:
        run = run_tool(["--format", fmt, "--fields", "MAIL_SUBJECT,message_id", path] if fmt == "csv"
                       else ["--format", "eml", path])
        assert run.code == 0, run.err
        said = [line.split(": ", 1)[1] for line in run.errtext().splitlines()
                if ("Message-ID" in line or "header lines" in line)
                and "second message id" not in line]
        assert said == notes, (path, run.errtext())


def test_json_message_id_follows_fields(run_tool, tmp_path):
    """As eml with the same --fields: the block stands in when the id field is not shown."""
    path = id_document(tmp_path, "both", ["<field@h.example>"],
                       crlf(["Message-ID: <block@h.example>"]))
    for fields, expected in [(f"{ID_FIELD},{BLOCK}", "<field@h.example>"),
                             (BLOCK, "<block@h.example>")]:
        got = json.loads(run_tool(["--format", "json", "--fields", fields, path]).out)
        assert got["message_id"] == expected, fields
        msg = email.message_from_bytes(run_tool(["--format", "eml", "--fields", fields, path]).out,
                                       policy=email.policy.default)
        assert str(msg["Message-ID"]) == expected, fields


def test_a_table_finds_the_root_of_a_conversation(run_tool, tmp_path):
    """Each reply's in_reply_to is the message_id of another row, the root's id being in its
    header block alone."""
    root = id_document(tmp_path, "root", [], crlf(["Message-ID: <root@h.example>"]))
    reply = id_document(tmp_path, "reply", ["<reply@h.example>"],
                        crlf(["In-Reply-To: <root@h.example>", "References: <root@h.example>"]))
    again = id_document(tmp_path, "again", [],
                        lf(["Message-ID: <again@h.example>", "In-Reply-To: <reply@h.example>",
                            "References: <root@h.example> <reply@h.example>"]))
    run = run_tool(["--format", "csv", "--fields", "message_id,in_reply_to", root, reply, again])
    assert run.code == 0 and run.err == b"", run.err
    rows = {r["file"]: r for r in csv.DictReader(io.StringIO(run.text(), newline=""))}
    by_id = {r["message_id"]: name for name, r in rows.items()}
    assert len(by_id) == 3
    assert by_id[rows[reply]["in_reply_to"]] == root
    assert by_id[rows[again]["in_reply_to"]] == reply


# ------------------------------------------------------------------------------------------------
# A generated set of conversations, read by notmuch and mutt

CONVERSATIONS = 7


def conversations(count, seed):
    """`count` conversations, each a tree of messages: [(id, parent id or None, its depth)] in
    the order written, parents before their replies."""
    rnd = random.Random(seed)
    made = []
    for c in range(count):
        tree = [(f"<c{c}.m0.{rnd.randrange(10**6)}@h.example>", None, 0)]
        for m in range(1, rnd.randint(2, 9)):
            parent = rnd.choice(tree)
            tree.append((f"<c{c}.m{m}.{rnd.randrange(10**6)}@h.example>", parent[0], parent[2] + 1))
        made.append(tree)
    return made


def write_conversations(trees, directory, seed):
    """A document per message, every subject alike, so that only the ids can thread them. A
    message's ids are in its block, in varied forms: CR LF or LF, References folded, the root's
    id in MAIL_INTERNET_MESSAGE_ID instead."""
    rnd = random.Random(seed)
    paths = []
    for c, tree in enumerate(trees):
        parents = {}
        for n, (mid, parent, _) in enumerate(tree):
            chain = parents.get(parent, []) + [parent] if parent else []
            parents[mid] = chain
            fields = [("MAIL_FROM", f"Person {n} <p{n}@h.example>"),
                      ("MAIL_SUBJECT", "Re: Quarterly figures" if parent else "Quarterly figures"),
                      ("MAIL_CONVERSATION_TOPIC", "Quarterly figures"),
                      ("MAIL_SUBMIT_TIME", f"2026-10-{c + 1:02d} {8 + n:02d}:00:00 +0200")]
            lines = ["Received: from mx.h.example by h.example"]
            if parent is None and rnd.random() < 0.5:
                fields.append(("MAIL_INTERNET_MESSAGE_ID", mid))
            else:
                lines.append(f"Message-ID: {mid}")
            if parent:
                lines.append(f"In-Reply-To: {parent}")
                lines.append("References: " + "\n ".join(chain))
            end = rnd.choice(["\r\n", "\n"])
            fields.append((BLOCK, end.join(lines).replace("\n ", end + " ") + end))
            path = directory / f"c{c}-m{n}.pstf"
            path.write_bytes(document(fields).encode())
            paths.append(str(path))
    return paths


@pytest.fixture(scope="module")
def threads(run_tool, tmp_path_factory):
    """The generated set as one Maildir: (its directory, the conversations)."""
    work = tmp_path_factory.mktemp("threads")
    trees = conversations(CONVERSATIONS, 25)
    docs = write_conversations(trees, work, 25)
    box = work / "box"
    run = run_tool(["--format", "maildir", "-o", str(box), *docs])
    assert run.code == 0 and run.err == b"", run.err
    return box, trees


def notmuch(work, *args):
    env = dict(os.environ, NOTMUCH_CONFIG=str(work / "notmuch-config"), HOME=str(work))
    r = subprocess.run(["notmuch", *args], env=env, capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    return r.stdout.split()


def test_notmuch_finds_a_thread_per_conversation(threads, tmp_path):
    if not shutil.which("notmuch"):
        pytest.skip("notmuch is not installed")
    box, trees = threads
    (tmp_path / "notmuch-config").write_text(f"[database]\npath={box}\n[new]\ntags=new\n")
    notmuch(tmp_path, "new")
    messages = sum(len(t) for t in trees)
    assert notmuch(tmp_path, "count", "*") == [str(messages)]
    assert notmuch(tmp_path, "count", "--output=threads", "*") == [str(len(trees))]
    for tree in trees:
        for mid, parent, _ in tree:
            (thread,) = notmuch(tmp_path, "search", "--output=threads", "id:" + mid[1:-1])
            if parent:
                assert notmuch(tmp_path, "search", "--output=threads", "id:" + parent[1:-1]) == \
                    [thread], mid


def in_thread_order(tree):
    """The messages as a thread view lists them: each after its parent, replies by date."""
    children = {}
    for mid, parent, depth in tree:
        children.setdefault(parent, []).append((mid, depth))
    order = []

    def walk(parent):
        for mid, depth in children.get(parent, []):
            order.append((mid, depth))
            walk(mid)

    walk(None)
    return order


def test_mutt_shows_the_tree_of_a_conversation(threads, tmp_path):
    if not shutil.which("mutt") or not shutil.which("tmux"):
        pytest.skip("mutt or tmux is not installed")
    box, trees = threads
    tree = max(trees, key=lambda t: max(d for _, _, d in t))
    rc = tmp_path / "muttrc"
    # Threads by their ids alone (strict_threads: not by subject, which all share), drawn in
    # ASCII, each line the message's id and then the tree before its subject.
    rc.write_text(f"set folder={box}\nset mbox_type=Maildir\nset sort=threads\n"
                  "set sort_aux=date\nset strict_threads=yes\nset ascii_chars=yes\n"
                  "unset hide_thread_subject\nset charset=utf-8\nset header_cache=\"\"\n"
                  "set index_format=\"%-40.40i|%s\"\nunset mark_old\n")
    session = f"pstf-threads-{os.getpid()}"
    env = dict(os.environ, HOME=str(tmp_path), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="screen")
    root = tree[0][0][1:-1]
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "160", "-y", "60",
                    f"mutt -n -F {rc} -R -f {box}"], env=env, check=True)
    try:
        screen = ""
        for _ in range(20):  # mutt takes a moment to read the Maildir
            time.sleep(0.3)
            screen = subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                    capture_output=True, text=True, check=True).stdout
            if "Msgs:" in screen:
                break
        # Only the messages of the one conversation: the thread of its root (~(...)).
        subprocess.run(["tmux", "send-keys", "-t", session, "l"], check=True)
        time.sleep(0.3)
        subprocess.run(["tmux", "send-keys", "-t", session, "-l", f"~(~i {root})"], check=True)
        subprocess.run(["tmux", "send-keys", "-t", session, "Enter"], check=True)
        time.sleep(1.0)
        screen = subprocess.run(["tmux", "capture-pane", "-p", "-t", session],
                                capture_output=True, text=True, check=True).stdout
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
    rows = []
    for line in screen.splitlines():
        m = re.match(r"\s*<?([^\s|>]+@h\.example)>?\s*\|(.*)$", line)
        if m:
            tree_part = m.group(2).split("Quarterly figures")[0].replace("Re: ", "")
            rows.append((f"<{m.group(1)}>", tree_part))
    assert [mid for mid, _ in rows] == [mid for mid, _ in in_thread_order(tree)], screen
    # The arrow of a reply stands two columns further in at each level.
    for (mid, drawn), (_, depth) in zip(rows, in_thread_order(tree)):
        if depth == 0:
            assert "->" not in drawn, (mid, drawn)
        else:
            assert drawn.index("->") == 2 * depth - 1, (mid, drawn, screen)
