"""Every person a document names is in the headers of its message, as Python's email and GMime
(the library notmuch reads mail with) read them back; what a header cannot carry as written is a
conversion note, on standard error and in --check --format.

Run by CTest with PSTFDUMP (the tool) and, where GMime is there, PSTF_GMIME_ADDRESSES (its
reader, gmime_addresses.c) in the environment.
"""

import email
import email.errors
import email.policy
import json
import os
import re
import subprocess

import pytest

import people_corpus

TOOL = os.environ.get("PSTFDUMP", "")
GMIME = os.environ.get("PSTF_GMIME_ADDRESSES", "")

pytestmark = pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="PSTFDUMP names no tool")

POLICIES = [pytest.param(email.policy.default, id="default"),
            pytest.param(email.policy.strict, id="strict")]

GROUP = None  # in a row's expectations: a name with no address, written as a group
DN = "/O=HARROWGATE/OU=EXCHANGE ADMINISTRATIVE GROUP/CN=RECIPIENTS/CN=RROE"

# One row per way of writing a person: the field's text, and the mailboxes (name, address) and
# names alone (name, GROUP) that its header must hold, in order.
PEOPLE_ROWS = [
    ("last-first", "Roe, Richard <r.roe@example.org>", [("Roe, Richard", "r.roe@example.org")]),
    ("name-angle", "Lee Kim <kim@example.org>", [("Lee Kim", "kim@example.org")]),
    ("double-quoted", '"Roe, Richard" <r.roe@example.org>', [("Roe, Richard", "r.roe@example.org")]),
    ("single-quoted", "'Siobhán O'Neill' <s.oneill@corp.example>",
     [("Siobhán O'Neill", "s.oneill@corp.example")]),
    ("address-comment", "r.roe@example.org (Richard Roe)", [("Richard Roe", "r.roe@example.org")]),
    ("angle-alone", "<r.roe@example.org>", [("", "r.roe@example.org")]),
    ("bare-address", "r.roe@example.org", [("", "r.roe@example.org")]),
    ("name-is-address", "r.roe@example.org <r.roe@example.org>",
     [("r.roe@example.org", "r.roe@example.org")]),
    ("name-alone", "Richard Roe", [("Richard Roe", GROUP)]),
    ("last-first-alone", "Roe, Richard", [("Roe, Richard", GROUP)]),
    ("directory-name", DN, [(DN, GROUP)]),
    ("name-directory", f"Richard Roe <{DN}>", [("Richard Roe", GROUP)]),
    ("semicolon-list", "Roe, Richard <r.roe@example.org>;Lee Kim <kim@example.org>; Jane Doe",
     [("Roe, Richard", "r.roe@example.org"), ("Lee Kim", "kim@example.org"), ("Jane Doe", GROUP)]),
    ("comma-list", "Doe, Jane <j.doe@example.org>, Roe, Richard <r.roe@example.org>, kim@example.org",
     [("Doe, Jane", "j.doe@example.org"), ("Roe, Richard", "r.roe@example.org"),
      ("", "kim@example.org")]),
    ("beyond-ascii", "Jürgen Groß <jürgen@exämple.de>; eleni@παράδειγμα.ελ",
     [("Jürgen Groß", "jürgen@exämple.de"), ("", "eleni@παράδειγμα.ελ")]),
    ("scripts", "佐藤 美咲 (Misaki Satō) <misaki.sato@example.jp>",
     [("佐藤 美咲 (Misaki Satō)", "misaki.sato@example.jp")]),
    ("long-name-between-words",
     "Zoë Lindqvist-Müller of Harrowgate Logistics, depot Łódź <z@harrowgate.example>",
     [("Zoë Lindqvist-Müller of Harrowgate Logistics, depot Łódź", "z@harrowgate.example")]),
    # Text a reader would decode is never an address: the person is the text as a name.
    ("look-alike-domain", "ceo@=?utf-8?q?bank=2Eexample?=",
     [("ceo@=?utf-8?q?bank=2Eexample?=", GROUP)]),
    ("look-alike-local-part", "=?utf-8?q?alice?=@corp.example",
     [("=?utf-8?q?alice?=@corp.example", GROUP)]),
    ("look-alike-in-brackets", "Boss <boss@=?utf-8?q?corp=2Eexample?=>", [("Boss", GROUP)]),
    ("unclosed-brackets", "kim@example.org; <<nobody>>; j.doe@example.org",
     [("", "kim@example.org"), ("<<nobody>>", GROUP), ("", "j.doe@example.org")]),
    ("quotes-around-nothing", '""; kim@example.org', [('""', GROUP), ("", "kim@example.org")]),
    ("duplicates", "kim@example.org; kim@example.org",
     [("", "kim@example.org"), ("", "kim@example.org")]),
]

HEADER_OF = {"MAIL_FROM": "From", "MAIL_TO": "To", "MAIL_CC": "Cc", "MAIL_BCC": "Bcc"}


def markup(text):
    return people_corpus.markup(text)


def write(tmp_path, name, fields, body="Body."):
    """A document of (type, text) fields; returns its path and each field's offset."""
    data, offsets = b"", []
    for type_, text in fields:
        offsets.append(len(data))
        data += f'<begin_tag type="{type_}">{markup(text)}<end_tag>\n'.encode()
    data += f"<p>{body}</p>\n".encode()
    path = tmp_path / name
    path.write_bytes(data)
    return str(path), offsets


def tool(*args, **kw):
    return subprocess.run([TOOL, *args], capture_output=True, **kw)


def python_people(msg, header):
    """The header's people as Python's email reads them: (name, address) or (name, GROUP)."""
    out = []
    for value in msg.get_all(header, []):
        for g in value.groups:
            if g.display_name is None:
                out += [(a.display_name, a.addr_spec) for a in g.addresses]
            else:
                out.append((g.display_name, GROUP))
    return out


def gmime_read(paths):
    """Each message as GMime reads it (None for each when its reader is not built)."""
    if not GMIME:
        return [None] * len(paths)
    out = subprocess.run([GMIME, *paths], capture_output=True, check=True, text=True).stdout
    return [json.loads(line) for line in out.splitlines()]


def unfolded(name):
    """A name as the message format reads it: GMime gives names with the line ends of their
    folding still in them, which unfolding takes out."""
    return re.sub(r"\r?\n(?=[ \t])", "", name)


def gmime_people(read, header):
    out = []
    for item in read[header]:
        if "group" in item:
            out.append((unfolded(item["group"]), GROUP))
        else:
            out.append((unfolded(item["name"]), item["address"]))
    return out


@pytest.mark.parametrize("policy", POLICIES)
@pytest.mark.parametrize("type_", ["MAIL_TO", "MAIL_CC", "MAIL_BCC", "MAIL_FROM"])
@pytest.mark.parametrize("text,people", [pytest.param(t, p, id=n) for n, t, p in PEOPLE_ROWS])
def test_every_way_of_writing_a_person(tmp_path, policy, type_, text, people):
    path, _ = write(tmp_path, "d.pstf", [("MAIL_SUBJECT", "s"), (type_, text)])
    out = tool("--format", "eml", path)
    assert out.returncode == 0, out.stderr
    header = HEADER_OF[type_]
    msg = email.message_from_string(out.stdout.decode(), policy=policy)
    assert python_people(msg, header) == people
    (tmp_path / "d.eml").write_bytes(out.stdout)
    read = gmime_read([str(tmp_path / "d.eml")])[0]
    if read is not None:
        assert gmime_people(read, header) == people
    # Where the header is not the field's text as it stands, the text is also kept.
    if any(address is GROUP for _, address in people):
        assert str(msg["X-" + type_]) == text


def test_a_long_name_of_other_scripts_reads_alike_but_for_where_its_words_meet(tmp_path):
    # Longer than one encoded word holds: the words are written as the standard has them, which
    # GMime reads back exactly; Python's email (3.11) puts a space where two encoded words meet.
    name = "Παναγιώτης Κωνσταντινόπουλος-Παπαδημητρίου"
    path, _ = write(tmp_path, "d.pstf", [("MAIL_TO", f"{name} <p.k@example.gr>")])
    data = tool("--format", "eml", path, check=True).stdout
    (tmp_path / "d.eml").write_bytes(data)
    [(got, address)] = python_people(email.message_from_string(data.decode(),
                                                               policy=email.policy.strict), "To")
    assert address == "p.k@example.gr" and got.replace(" ", "") == name.replace(" ", "")
    read = gmime_read([str(tmp_path / "d.eml")])[0]
    if read is not None:
        assert gmime_people(read, "To") == [(name, "p.k@example.gr")]


# Documents that name their sender in other fields than MAIL_FROM, or not at all: (fields, the
# From it gets, the Sender it gets or None).
SENDER_ROWS = [
    ("from-name-with-represented-address",
     [("MAIL_FROM", "Doe, Jane"), ("MAIL_SENT_REPRESENTING_ADDRTYPE", "SMTP"),
      ("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "j.doe@example.org")],
     [("Doe, Jane", "j.doe@example.org")], None),
    ("represented-only", [("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "j.doe@example.org")],
     [("", "j.doe@example.org")], None),
    ("represented-of-another-kind",
     [("MAIL_SENT_REPRESENTING_ADDRTYPE", "EX"), ("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", DN)],
     [(DN, GROUP)], None),
    ("sending-agent-only",
     [("MAIL_SENDER_NAME", "Jane Doe"), ("MAIL_SENDER_EMAIL_ADDRESS", "j.doe@example.org"),
      ("MAIL_SENDER_ADDRTYPE", "SMTP")],
     [("Jane Doe", "j.doe@example.org")], None),
    ("sending-agent-of-another-kind",
     [("MAIL_SENDER_NAME", "Jane Doe"), ("MAIL_SENDER_EMAIL_ADDRESS", DN),
      ("MAIL_SENDER_ADDRTYPE", "EX")],
     [("Jane Doe", GROUP)], None),
    ("sending-agent-for-another",
     [("MAIL_FROM", "Doe, Jane <j.doe@example.org>"), ("MAIL_SENDER_NAME", "Office"),
      ("MAIL_SENDER_EMAIL_ADDRESS", "office@example.org")],
     [("Doe, Jane", "j.doe@example.org")], [("Office", "office@example.org")]),
    ("sending-agent-look-alike",
     [("MAIL_FROM", "j.doe@example.org"),
      ("MAIL_SENDER_EMAIL_ADDRESS", "office@=?utf-8?q?example=2Eorg?=")],
     [("", "j.doe@example.org")], None),
    ("several-from-fields", [("MAIL_FROM", "j.doe@example.org"), ("MAIL_FROM", "Richard Roe")],
     [("", "j.doe@example.org"), ("Richard Roe", GROUP)], None),
]


@pytest.mark.parametrize("policy", POLICIES)
@pytest.mark.parametrize("fields,sender,agent", [pytest.param(f, s, a, id=n)
                                                 for n, f, s, a in SENDER_ROWS])
def test_a_from_whenever_the_document_names_a_sender(tmp_path, policy, fields, sender, agent):
    path, _ = write(tmp_path, "d.pstf", [("MAIL_SUBJECT", "s"), *fields])
    data = tool("--format", "eml", path, check=True).stdout
    msg = email.message_from_string(data.decode(), policy=policy)
    assert python_people(msg, "From") == sender
    assert python_people(msg, "Sender") == (agent or [])
    # The mbox separator names the first From address, else the Sender's, else MAILER-DAEMON.
    first = next((a for _, a in sender if a), None) or "MAILER-DAEMON"
    assert tool("--format", "mbox", path, check=True).stdout.startswith(f"From {first} ".encode())


@pytest.mark.parametrize("policy", POLICIES)
def test_no_sender_named_is_a_from_no_reader_takes_for_a_person(tmp_path, policy):
    path, _ = write(tmp_path, "d.pstf", [("MAIL_SUBJECT", "s"), ("MAIL_TO", "kim@example.org")])
    data = tool("--format", "eml", path, check=True).stdout
    msg = email.message_from_string(data.decode(), policy=policy)
    assert data.startswith(b"From: unknown-sender:;\r\n")
    [group] = msg["From"].groups
    assert group.display_name == "unknown-sender" and group.addresses == ()
    (tmp_path / "d.eml").write_bytes(data)
    read = gmime_read([str(tmp_path / "d.eml")])[0]
    if read is not None:
        assert read["From"] == [{"group": "unknown-sender", "members": []}]


def test_the_issue_example(tmp_path):
    # A sender written "Last, First <addr>" and two To fields, one of them the same way.
    path, _ = write(tmp_path, "d.pstf", [("MAIL_FROM", "Doe, Jane <j.doe@example.org>"),
                                         ("MAIL_TO", "Roe, Richard <r.roe@example.org>"),
                                         ("MAIL_TO", "Lee Kim <kim@example.org>")])
    out = tool("--format", "eml", path)
    assert out.returncode == 0 and out.stderr == b""
    msg = email.message_from_string(out.stdout.decode(), policy=email.policy.strict)
    assert python_people(msg, "From") == [("Doe, Jane", "j.doe@example.org")]
    assert python_people(msg, "To") == [("Roe, Richard", "r.roe@example.org"),
                                        ("Lee Kim", "kim@example.org")]
    assert "X-MAIL_FROM" not in msg and "X-MAIL_TO" not in msg


@pytest.mark.parametrize("policy", POLICIES)
def test_generated_exports_lose_nobody(tmp_path, policy):
    """A generated set written as mail exports write people: every sender and recipient of each
    document is in its message, as Python's email and GMime read them."""
    docs = people_corpus.generate(400, 21, str(tmp_path))
    messages = people_corpus.convert_mbox(TOOL, [p for p, _ in docs], str(tmp_path))
    assert len(messages) == len(docs)
    lost = []
    for (path, doc), data in zip(docs, messages):
        msg = people_corpus.read_message(data, policy)
        missing, has_from = people_corpus.check_document(msg, doc)
        assert has_from, path
        lost += [(path, h, p, what) for h, p, what in missing]
    assert lost == []
    if not GMIME:
        return
    read = people_corpus.gmime_messages(GMIME, messages, str(tmp_path))
    for (path, doc), people_of in zip(docs, read):
        missing, has_from = people_corpus.lost_in(people_of, doc)
        assert has_from and missing == [], path


def test_hostile_texts_give_headers_that_read_cleanly(tmp_path):
    """Address fields made of the pieces that trip splitters up: every message reads back under
    policy.strict without a defect (bar the one Python registers for a local part beyond ASCII)
    and GMime takes it, no address holds what readers decode or do not show, and each field
    whose header is not its text keeps the text."""
    import random
    rnd = random.Random(21)
    # No tab: the filter sends no character for one, so the field's text holds none.
    pieces = list("aZ09 ,;:\"'()<>@.=?_-\\\n[]") + [
        "é", "ü@x", "=?", "?=", "=?utf-8?q?", "  ", "Bcc:", "x" * 40, "<a@b.c>", "\u200b",
        "\u202e", "Doe, Jane", "/O=ORG/CN=X", "jürgen@exämple.de", "a@b", '""', "''"]
    types = ["MAIL_TO", "MAIL_FROM", "MAIL_CC", "MAIL_BCC", "MAIL_SENDER_EMAIL_ADDRESS",
             "MAIL_SENDER_NAME", "MAIL_SENT_REPRESENTING_EMAIL_ADDRESS",
             "MAIL_SENT_REPRESENTING_ADDRTYPE"]
    docs = []
    for n in range(600):
        fields = [(rnd.choice(types), "".join(rnd.choice(pieces) for _ in range(rnd.randint(0, 25))))
                  for _ in range(rnd.randint(1, 5))]
        docs.append((write(tmp_path, f"h{n}.pstf", fields)[0], fields))
    messages = people_corpus.convert_mbox(TOOL, [p for p, _ in docs], str(tmp_path))
    assert len(messages) == len(docs)
    for (path, fields), data in zip(docs, messages):
        msg = email.message_from_string(data.decode(), policy=email.policy.strict)
        for header in ("From", "Sender", "To", "Cc", "Bcc"):
            for value in msg.get_all(header, []):
                found = [d for d in value.defects if not isinstance(
                    d, email.errors.NonASCIILocalPartDefect)]
                assert not found, (path, header, str(value), found)
                for a in value.addresses:
                    assert "=?" not in a.addr_spec, (path, a)
                    assert not re.search("[\u200b\u202e\\s]", a.addr_spec), (path, a)
        kept = [str(v) for t, _ in fields for v in msg.get_all("X-" + t, [])]
        for type_, text in fields:
            # The sender's fields give headers by reading them: their text is always kept; an
            # address field's is, wherever its header names nobody.
            derived = type_ not in HEADER_OF
            if derived or (python_people(msg, HEADER_OF[type_]) == [] and text.strip()):
                assert text in kept, (path, type_, text)
    if GMIME:
        # Its reader fails (and check=True raises) on a file GMime takes for no message.
        assert len(people_corpus.gmime_messages(GMIME, messages, str(tmp_path))) == len(docs)


def test_conversion_notes_name_each_field_by_its_offset(tmp_path):
    fields = [("MAIL_SUBJECT", "s"),
              ("MAIL_TO", "Roe, Richard; Lee Kim <kim@example.org>"),
              ("MAIL_CC", DN),
              ("MAIL_SUBMIT_TIME", "2026-06-02 12:00:60 +0000"),
              ("MAIL_INTERNET_MESSAGE_ID", "1.2 at h")]
    path, at = write(tmp_path, "d.pstf", fields)
    expected = [
        f'{path}:{at[1]}: MAIL_TO: "Roe, Richard" has no address: written as a name',
        # A long text is cut in the note; the X- header keeps it whole.
        f'{path}:{at[2]}: MAIL_CC: "{DN[:60]}..." is no internet address: written as a name',
        f'{path}:{at[3]}: MAIL_SUBMIT_TIME: "2026-06-02 12:00:60 +0000" does not read as a time: '
        "no Date from it",
        f'{path}:{at[4]}: MAIL_INTERNET_MESSAGE_ID: "1.2 at h" is not in the form <left@right>: '
        "no Message-ID",
    ]
    # The offsets are those the json format gives the fields.
    j = json.loads(tool("--format", "json", path, check=True).stdout)
    assert [f["offset"] for f in j["fields"]] == at
    for fmt in ("eml", "mbox"):
        out = tool("--format", fmt, path)
        assert out.returncode == 0 and out.stderr.decode().splitlines() == expected, fmt
        check = tool("--check", "--format", fmt, path)
        assert check.returncode == 3
        assert check.stdout.decode().splitlines() == expected + [f"{path}: 4 notes"]
    out = tool("--format", "maildir", "-o", str(tmp_path / "box"), path)
    assert out.returncode == 0 and out.stderr.decode().splitlines() == expected
    # csv carries every text in its cells: only the time that gives no date is said.
    out = tool("--format", "csv", path)
    assert out.returncode == 0 and out.stderr.decode().splitlines() == [expected[2]]
    assert tool("--check", "--format", "csv", path).stdout.decode().splitlines() == \
        [expected[2], f"{path}: 1 note"]
    # -q keeps standard error for failures; --check alone shows the filter's notes only.
    assert tool("-q", "--format", "eml", path).stderr == b""
    check = tool("--check", path)
    assert check.returncode == 0 and check.stdout.decode() == f"{path}: no notes\n"


def test_a_document_without_notes_converts_quietly(tmp_path):
    path, _ = write(tmp_path, "d.pstf", [("MAIL_FROM", "j.doe@example.org"),
                                         ("MAIL_SUBMIT_TIME", "2026-06-02 12:00:59 +0000")])
    for fmt in ("eml", "mbox", "csv"):
        out = tool("--format", fmt, path)
        assert out.returncode == 0 and out.stderr == b"", fmt
    check = tool("--check", "--format", "eml", path)
    assert check.returncode == 0 and check.stdout.decode() == f"{path}: no notes\n"


def test_eml_line_ends(tmp_path):
    path, _ = write(tmp_path, "d.pstf", [("MAIL_FROM", "j.doe@example.org"),
                                         ("MAIL_SUBJECT", "a subject " * 12)])
    crlf = tool("--format", "eml", path, check=True).stdout
    lf = tool("--format", "eml", "--line-end", "lf", path, check=True).stdout
    assert b"\r" not in lf and crlf.count(b"\r\n") == crlf.count(b"\n")
    assert lf == crlf.replace(b"\r\n", b"\n")
    assert tool("--format", "eml", "--line-end", "crlf", path, check=True).stdout == crlf


@pytest.mark.parametrize("args,message", [
    (["--format", "mbox", "--line-end", "lf"], "--line-end belongs with --format eml"),
    (["--format", "eml", "--line-end", "cr"], "--line-end takes lf or crlf"),
    (["--format", "maildir"], "--format maildir writes into a Maildir"),
    (["--format", "maildir", "-o", "x", "--force"], "--force replaces nothing in a Maildir"),
    (["--format", "eml", "--fields", "MAIL_TO,date"], "date is a column of --format csv"),
])
def test_usage_errors(tmp_path, args, message):
    path, _ = write(tmp_path, "d.pstf", [("MAIL_TO", "kim@example.org")])
    out = tool(*args, path, cwd=tmp_path)
    assert out.returncode == 2 and message in out.stderr.decode()
    assert not (tmp_path / "x").exists()


def test_csv_date_column_as_the_message_date(tmp_path):
    import csv
    import io
    rows_in = [
        [("MAIL_CLIENT_SUBMIT_TIME", "2026-10-05 08:41:12 +0200"),
         ("MAIL_SUBMIT_TIME", "2026-10-05 08:41:15 +0200")],
        [("MAIL_CREATION_TIME", "Mon, 5 Oct 2026 08:12:03 GMT")],
        [("MAIL_SUBMIT_TIME", "2026-10-05 08:41:15")],
        [("MAIL_SUBMIT_TIME", "last Tuesday")],
        [],
    ]
    paths = [write(tmp_path, f"d{i}.pstf", f)[0] for i, f in enumerate(rows_in)]
    out = tool("--format", "csv", *paths, check=True).stdout.decode()
    rows = list(csv.reader(io.StringIO(out, newline="")))
    assert rows[0] == ["file", "MAIL_FROM", "MAIL_TO", "MAIL_CC", "MAIL_SUBJECT", "MAIL_SUBMIT_TIME",
                       "date", "MAIL_INTERNET_MESSAGE_ID", "body"]
    dates = [r[6] for r in rows[1:]]
    assert dates == ["2026-10-05T08:41:12+02:00", "2026-10-05T08:12:03+00:00",
                     "2026-10-05T08:41:15", "", ""]
    # The same time as the message's Date header.
    import datetime
    for path, date in zip(paths[:2], dates):
        msg = email.message_from_bytes(tool("--format", "eml", path, check=True).stdout,
                                       policy=email.policy.strict)
        assert msg["Date"].datetime == datetime.datetime.fromisoformat(date)
