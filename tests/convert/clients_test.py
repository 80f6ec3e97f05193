#!/usr/bin/python3
"""Reads what pstfdump converts with the programs people read mail and tables with.

Usage: clients_test.py CASE --tool PATH --source DIR --work DIR [--man PAGE] [--build DIR]
                        [--cmake PATH]

Each CASE is one CTest test. Exit status 0: passed, 1: failed, 77: skipped (a client missing).
Runs on Debian's own interpreter, whose email, mailbox, csv and sqlite3 are the clients checked.
"""

import argparse
import csv
import email
import email.policy
import io
import json
import mailbox
import os
import shutil
import sqlite3
import subprocess
import sys

EXAMPLES = ["short", "quarterly-review", "ferry-booking", "delivery-report"]

# A document whose fields try to end their header line, start another header, pass for an
# encoded word, or break a table: (type, text) as the markup writes it and as a reader must get it.
HOSTILE_FIELDS = [
    ("MAIL_SUBJECT", "Hi\nBcc: victim@example.org", None),
    ("MAIL_TO", "a@h.example\nBcc: victim@example.org\n", None),
    ("MAIL_CONVERSATION_TOPIC", "=?utf-8?q?=41=42?= is not an encoded word here", None),
    ("MAIL_MESSAGE_CLASS", "IPM.Note: with \"quotes\", commas, and a ; too", None),
    ("MAIL_CREATOR_NAME", "Zoë, \"the\" Müller\nsecond line", None),
    ("MAIL_SENDER_NAME", "=?utf-8?b?QmNjOiB2aWN0aW0=?=", None),
    ("MAIL_FROM", "Eve <eve@h.example>\nTo: victim@example.org", None),
]


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


def run(args, tool, **kw):
    return subprocess.run([tool] + args, capture_output=True, **kw)


def markup(text):
    """The markup for `text`: & < > as entities; a line end inside a field stays one."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def hostile_document(work):
    """Writes the hostile document; returns its path and the field texts a reader must get."""
    lines, expected = [], []
    for type_, text, _ in HOSTILE_FIELDS:
        lines.append(f'<begin_tag type="{type_}">{markup(text)}<end_tag>')
        expected.append((type_, text))
    lines.append("<p>From the start of a line, a body line that mbox must quote.</p>")
    lines.append("<p>.</p>")
    lines.append("<p>Ünïcödé, \"quotes\", commas, and a very long line " + "x" * 200 + "</p>")
    path = os.path.join(work, "hostile.pstf")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return path, expected


def tool_fields(tool, path):
    """The fields as the tool's json shows them: the reference the converters are held to."""
    out = run(["--format", "json", path], tool, check=True).stdout
    return [(f["type"], f["text"]) for f in json.loads(out)["fields"]]


def defects(msg):
    found = list(msg.defects)
    for name, value in msg.items():
        found += [f"{name}: {d!r}" for d in getattr(value, "defects", ())]
    return found


def parse(data):
    return email.message_from_bytes(data, policy=email.policy.strict)


def header_for(type_):
    return {"MAIL_SUBJECT": "Subject"}.get(type_, "X-" + type_.rstrip(" "))


def check_message(msg, fields, name):
    check(not defects(msg), f"{name}: defects {defects(msg)}")
    check(msg.get_content_type() == "text/plain", f"{name}: {msg.get_content_type()}")
    check(msg.get_content_charset() == "utf-8", f"{name}: charset {msg.get_content_charset()}")
    for type_, text in fields:
        # A field whose text is an address list may be in its own header; all others are found
        # in theirs exactly.
        if type_ in ("MAIL_TO", "MAIL_CC", "MAIL_BCC", "MAIL_FROM", "MAIL_INTERNET_MESSAGE_ID"):
            continue
        values = [str(v) for v in msg.get_all(header_for(type_), [])]
        check(text in values, f"{name}: {type_} {text!r} not among {values!r}")


def case_eml(tool, source, work):
    docs = [os.path.join(source, "examples", e + ".pstf") for e in EXAMPLES]
    hostile, _ = hostile_document(work)
    for path in docs + [hostile]:
        out = run(["--format", "eml", path], tool)
        check(out.returncode == 0, f"{path}: exit {out.returncode} {out.stderr!r}")
        for line in out.stdout.split(b"\r\n"):
            check(len(line) <= 998, f"{path}: a line of {len(line)} bytes")
        msg = parse(out.stdout)
        check_message(msg, tool_fields(tool, path), path)
    # The examples' own headers.
    msg = parse(run(["--format", "eml", docs[2]], tool).stdout)
    check(str(msg["From"]) == "Aegean Crossings Travel <bookings@aegean-crossings.example>",
          f"From {msg['From']}")
    check(msg["To"].addresses[0].display_name == "佐藤 美咲 (Misaki Satō)", f"To {msg['To']}")
    check(msg["Date"].datetime.isoformat() == "2026-06-02T19:04:51+03:00", f"Date {msg['Date']}")
    check("Ferry \"Kallisti\" leaves Piraeus (Πειραιάς)" in msg.get_content(), "body")
    msg = parse(run(["--format", "eml", docs[1]], tool).stdout)
    check([a.addr_spec for a in msg["To"].addresses] ==
          ["o.brekke@harrowgate-logistics.example", "m.quintana@harrowgate-logistics.example"],
          f"To {msg['To']}")
    check(msg["Message-ID"] == "<20261005064112.7F3A2@harrowgate-logistics.example>",
          f"Message-ID {msg['Message-ID']}")
    check(msg["Importance"] == "high", f"Importance {msg['Importance']}")


def case_injection(tool, source, work):
    path, expected = hostile_document(work)
    check(tool_fields(tool, path) == expected, f"the tool reads {tool_fields(tool, path)!r}")
    msg = parse(run(["--format", "eml", path], tool, check=True).stdout)
    check(not defects(msg), f"defects {defects(msg)}")
    # No field made a header of its own: only the ones the mapping writes are there.
    names = sorted(set(msg.keys()))
    allowed = {"From", "To", "Subject", "MIME-Version", "Content-Type", "Content-Transfer-Encoding"}
    allowed |= {header_for(t) for t, _, _ in HOSTILE_FIELDS}
    check(set(names) <= allowed, f"unexpected headers {sorted(set(names) - allowed)}")
    check("Bcc" not in msg, "an injected header")
    # What follows a line end is a person of its own field, and no address that is not one.
    check([a.addr_spec for a in msg["From"].addresses] == ["eve@h.example"], f"From {msg['From']}")
    check([a.addr_spec for a in msg["To"].addresses] == ["a@h.example"], f"To {msg['To']}")
    check([g.display_name for g in msg["To"].groups][1:] == ["Bcc: victim@example.org"],
          f"To {msg['To']}")
    check(str(msg["X-MAIL_TO"]) == "a@h.example\nBcc: victim@example.org\n", "X-MAIL_TO")
    check(str(msg["X-MAIL_CONVERSATION_TOPIC"]).startswith("=?utf-8?q?=41=42?="),
          "the look-alike was decoded")
    check(str(msg["X-MAIL_SENDER_NAME"]) == "=?utf-8?b?QmNjOiB2aWN0aW0=?=", "look-alike in a name")
    body = msg.get_content()
    check("From the start of a line" in body and "\n.\n" in body.replace("\r\n", "\n"),
          f"body {body!r}")


def case_mbox(tool, source, work):
    docs = [os.path.join(source, "examples", e + ".pstf") for e in EXAMPLES]
    hostile, _ = hostile_document(work)
    docs.append(hostile)
    out = run(["--format", "mbox"] + docs, tool)
    check(out.returncode == 0, f"exit {out.returncode} {out.stderr!r}")
    path = os.path.join(work, "all.mbox")
    with open(path, "wb") as f:
        f.write(out.stdout)
    box = mailbox.mbox(path, factory=None, create=False)
    keys = list(box.keys())
    messages = [box[k] for k in keys]
    check(len(messages) == len(docs), f"{len(messages)} messages for {len(docs)} documents")
    for doc, key in zip(docs, keys):
        msg = parse(box.get_bytes(key))
        check_message(msg, tool_fields(tool, doc), doc)
        eml = parse(run(["--format", "eml", doc], tool, check=True).stdout)
        check(msg.get_content().replace("\r\n", "\n") == eml.get_content().replace("\r\n", "\n"),
              f"{doc}: the mbox body differs from the eml body")
    check(messages[0].get_from().startswith("MAILER-DAEMON "), messages[0].get_from())
    check(messages[2].get_from() == "bookings@aegean-crossings.example Tue Jun  2 16:04:51 2026",
          messages[2].get_from())


def case_notmuch(tool, source, work):
    if not shutil.which("notmuch"):
        print("notmuch is not installed")
        sys.exit(77)
    docs = [os.path.join(source, "examples", e + ".pstf") for e in EXAMPLES]
    out = run(["--format", "mbox"] + docs, tool, check=True).stdout
    mbox_path = os.path.join(work, "all.mbox")
    with open(mbox_path, "wb") as f:
        f.write(out)
    maildir = os.path.join(work, "mail")
    shutil.rmtree(maildir, ignore_errors=True)
    md = mailbox.Maildir(maildir, create=True)
    for m in mailbox.mbox(mbox_path, create=False):
        md.add(mailbox.MaildirMessage(m))
    config = os.path.join(work, "notmuch-config")
    with open(config, "w") as f:
        f.write(f"[database]\npath={maildir}\n[user]\nname=Test\nprimary_email=test@example.org\n"
                "[new]\ntags=new\n[maildir]\nsynchronize_flags=false\n")
    env = dict(os.environ, NOTMUCH_CONFIG=config, HOME=work)
    nm = lambda *a: subprocess.run(["notmuch", *a], env=env, capture_output=True, text=True)
    r = nm("new")
    check(r.returncode == 0, f"notmuch new: {r.stderr}")
    count = nm("count", "*").stdout.strip()
    check(count == str(len(docs)), f"notmuch holds {count} messages")
    # (subject words, sender words) of each example; the sender of short.pstf is a name with no
    # address, written as a group, which notmuch shows as the author but does not index.
    searches = [
        ("Quarterly figures", None, "Zoë Müller"),
        ("Łódź depot", "zoe.lindqvist@harrowgate-logistics.example", "Zoë Lindqvist"),
        ("Σαντορίνη", "bookings@aegean-crossings.example", "Aegean Crossings Travel"),
        ("Brightwater Dental", "postmaster@mail.harrowgate-logistics.example",
         "postmaster@mail.harrowgate-logistics.example"),
    ]
    for subject, sender, author in searches:
        r = nm("search", "--format=json", f'subject:"{subject}"')
        found = json.loads(r.stdout or "[]")
        check(len(found) == 1, f"subject:{subject} finds {len(found)}: {r.stderr}")
        check(found[0]["authors"] == author, f"{subject}: author {found[0]['authors']!r}")
        if sender:
            r = nm("search", "--output=messages", f"from:{sender}")
            check(len(r.stdout.split()) == 1, f"from:{sender} finds {r.stdout!r}")
            r = nm("search", "--output=messages", f'from:"{author.split()[0]}"')
            check(len(r.stdout.split()) >= 1, f"from:{author.split()[0]} finds nothing")


def case_random(tool, source, work):
    """Documents of random field texts and bodies, built from the pieces that trip writers up:
    every message parses without a defect, no line passes 78 characters (bar an unbreakable id),
    and free-text fields and the body read back exactly."""
    import random
    rnd = random.Random(11)
    pieces = list("aZ09 ,;:\"'()<>@.=?_-\\\t\n") + [
        "é", "€", "😀", "=?", "?=", "=?utf-8?q?", "  ", "From ", "Bcc:", "x" * 90]
    types = ["MAIL_SUBJECT", "MAIL_TO", "MAIL_FROM", "MAIL_CC", "MAIL_SENDER_NAME",
             "MAIL_SENDER_EMAIL_ADDRESS", "MAIL_SUBMIT_TIME", "MAIL_IMPORTANCE",
             "MAIL_INTERNET_MESSAGE_ID", "MAIL_INTERNET_ARTICLE_NUMBER ", "MAIL_MESSAGE_CLASS"]
    text = lambda n: "".join(rnd.choice(pieces) for _ in range(rnd.randint(0, n)))
    # The filter sends no character for a tab or a four-byte sequence: bodies hold neither, so
    # the text written is the text to read back.
    body_pieces = [p for p in pieces if p not in ("\t", "😀")]
    docs, bodies = [], []
    for n in range(120):
        parts = [f'<begin_tag type="{rnd.choice(types)}">{markup(text(rnd.choice([5, 40, 150])))}'
                 "<end_tag>\n" for _ in range(rnd.randint(0, 6))]
        bodies.append("".join(rnd.choice(body_pieces) for _ in range(rnd.randint(0, 300))))
        parts.append(f"<p>{markup(bodies[-1])}</p>\n")
        path = os.path.join(work, f"r{n:03}.pstf")
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join(parts))
        docs.append(path)
    objects = [json.loads(line) for line in
               run(["--format", "jsonl"] + docs, tool, check=True).stdout.splitlines()]
    mbox_path = os.path.join(work, "random.mbox")
    with open(mbox_path, "wb") as f:
        f.write(run(["--format", "mbox"] + docs, tool, check=True).stdout)
    box = mailbox.mbox(mbox_path, create=False)
    keys = list(box.keys())
    check(len(keys) == len(docs), f"{len(keys)} messages for {len(docs)} documents")
    for doc, obj, key, body in zip(docs, objects, keys, bodies):
        data = box.get_bytes(key)
        # Addresses beyond ASCII are written as UTF-8, which Python's email reads from text;
        # it notes that such a local part needs a transport that takes UTF-8.
        msg = email.message_from_string(data.decode("utf-8"), policy=email.policy.strict)
        found = [d for d in defects(msg) if "NonASCIILocalPartDefect" not in d]
        check(not found, f"{doc}: defects {found}")
        for line in data.split(b"\n"):
            check(len(line) <= 78 or line.startswith(b"Message-ID: "), f"{doc}: long {line!r}")
        for f in obj["fields"]:
            if f["type"] in ("MAIL_MESSAGE_CLASS", "MAIL_INTERNET_ARTICLE_NUMBER "):
                values = [str(v) for v in msg.get_all(header_for(f["type"]), [])]
                check(f["text"] in values, f"{doc}: {f['text']!r} not among {values!r}")
        subjects = [f["text"] for f in obj["fields"] if f["type"] == "MAIL_SUBJECT"]
        if subjects:
            check(str(msg["Subject"]) == subjects[0], f"{doc}: Subject {msg['Subject']!r}")
        got = [line for line in msg.get_content().split("\n") if line]
        want = [line for line in body.split("\n") if line]
        diff = [(g, w) for g, w in zip(got, want) if g != w]
        check(len(got) == len(want) and not diff, f"{doc}: body {len(got)} lines, {len(want)} "
              f"written; first difference {diff[:1]!r}")


def table_document(work):
    path = os.path.join(work, "table.pstf")
    with open(path, "w", encoding="utf-8") as f:
        f.write('<begin_tag type="MAIL_SUBJECT">a, "quoted" subject&#10;over two lines<end_tag>\n'
                '<begin_tag type="MAIL_TO">a@x.example<end_tag>\n'
                '<begin_tag type="MAIL_TO">b@x.example<end_tag>\n'
                '<begin_tag type="MAIL_FROM"> Zoë, Müller <end_tag>\n'
                "<p>Body, with \"quotes\"</p><p>and a second paragraph: 東京</p>\n")
    return path


def case_csv(tool, source, work):
    docs = [os.path.join(source, "examples", e + ".pstf") for e in EXAMPLES]
    docs.append(table_document(work))
    columns = ["MAIL_FROM", "MAIL_TO", "MAIL_SUBJECT", "MAIL_INTERNET_ARTICLE_NUMBER", "body"]
    out = run(["--format", "csv", "--fields", ",".join(columns)] + docs, tool)
    check(out.returncode == 0, f"exit {out.returncode} {out.stderr!r}")
    rows = list(csv.reader(io.StringIO(out.stdout.decode("utf-8"), newline="")))
    header = ["file", "MAIL_FROM", "MAIL_TO", "MAIL_SUBJECT", "MAIL_INTERNET_ARTICLE_NUMBER ",
              "body"]
    check(rows[0] == header, f"header {rows[0]}")
    check(len(rows) == len(docs) + 1, f"{len(rows)} rows")
    expected = []
    for doc in docs:
        j = json.loads(run(["--format", "json", doc], tool, check=True).stdout)
        cells = [doc]
        for c in header[1:-1]:
            cells.append("\n".join(f["text"] for f in j["fields"] if f["type"] == c))
        expected.append(cells)
    for row, exp in zip(rows[1:], expected):
        check(row[:-1] == exp, f"row {row[:-1]!r} != {exp!r}")
    check(rows[-1][2] == "a@x.example\nb@x.example", f"joined {rows[-1][2]!r}")
    check(rows[-1][5] == 'Body, with "quotes"\nand a second paragraph: 東京\n', repr(rows[-1][5]))

    if not shutil.which("sqlite3"):
        print("sqlite3 is not installed")
        sys.exit(77)
    csv_path = os.path.join(work, "all.csv")
    with open(csv_path, "wb") as f:
        f.write(out.stdout)
    db = os.path.join(work, "all.db")
    if os.path.exists(db):
        os.remove(db)
    r = subprocess.run(["sqlite3", db, f".import --csv {csv_path} mail"], capture_output=True,
                       text=True)
    check(r.returncode == 0 and not r.stderr, f"sqlite3: {r.stderr}")
    con = sqlite3.connect(db)
    got = [list(r) for r in con.execute("SELECT * FROM mail ORDER BY rowid")]
    names = [d[0] for d in con.execute("SELECT * FROM mail").description]
    check(names == header, f"columns {names}")
    check(got == rows[1:], "sqlite3 rows differ from the csv module's")


def case_output_dir(tool, source, work):
    out_dir = os.path.join(work, "out")
    shutil.rmtree(out_dir, ignore_errors=True)
    docs = [os.path.join(source, "examples", e + ".pstf") for e in EXAMPLES]
    r = run(["--format", "eml", "-o", out_dir] + docs, tool)
    check(r.returncode == 0 and r.stdout == b"", f"exit {r.returncode} {r.stderr!r}")
    names = sorted(os.listdir(out_dir))
    check(names == sorted(e + ".eml" for e in EXAMPLES), f"outputs {names}")
    for e in EXAMPLES:
        with open(os.path.join(out_dir, e + ".eml"), "rb") as f:
            written = f.read()
        alone = run(["--format", "eml", os.path.join(source, "examples", e + ".pstf")], tool).stdout
        check(written == alone, f"{e}.eml differs from the same message on standard output")
    # Kept unless --force; the others still written; exit 1.
    victim = os.path.join(out_dir, "short.eml")
    with open(victim, "w") as f:
        f.write("mine")
    os.remove(os.path.join(out_dir, "ferry-booking.eml"))
    r = run(["--format", "eml", "-o", out_dir] + docs, tool)
    check(r.returncode == 1, f"exit {r.returncode}")
    check(b"exists" in r.stderr, r.stderr)
    check(open(victim).read() == "mine", "an output was overwritten without --force")
    check(os.path.exists(os.path.join(out_dir, "ferry-booking.eml")), "a new output not written")
    r = run(["--format", "eml", "--force", "-o", out_dir] + docs, tool)
    check(r.returncode == 0, f"--force: exit {r.returncode} {r.stderr!r}")
    check(open(victim, "rb").read().startswith(b"From: "), "--force did not replace")
    # A document that fails leaves no output, nor anything half-written.
    missing = os.path.join(work, "missing.pstf")
    r = run(["--format", "csv", "-o", out_dir, missing, docs[0]], tool)
    check(r.returncode == 1, f"missing input: exit {r.returncode}")
    names = sorted(os.listdir(out_dir))
    check("missing.csv" not in names and "short.csv" in names, f"outputs {names}")
    check(not [n for n in names if n.startswith(".")], f"temporary files left: {names}")
    with open(os.path.join(out_dir, "short.csv"), newline="") as f:
        rows = list(csv.reader(f))
    check(len(rows) == 2 and rows[0][0] == "file", f"short.csv {rows}")
    # Two inputs of the same name: the second does not replace the first, even with --force.
    twin_dir = os.path.join(work, "twin")
    os.makedirs(twin_dir, exist_ok=True)
    twin = os.path.join(twin_dir, "short.pstf")
    shutil.copy(docs[1], twin)
    r = run(["--format", "mbox", "--force", "-o", out_dir, docs[0], twin], tool)
    check(r.returncode == 1 and b"earlier" in r.stderr, f"twins: {r.returncode} {r.stderr!r}")
    # -r keeps the path below the directory; what another format writes goes beside it.
    tree = os.path.join(work, "tree")
    os.makedirs(os.path.join(tree, "2026", "q3"), exist_ok=True)
    shutil.copy(docs[0], os.path.join(tree, "top.pstf"))
    shutil.copy(docs[1], os.path.join(tree, "2026", "q3", "review.pstf"))
    tree_out = os.path.join(work, "tree-out")
    for fmt, ext in (("eml", ".eml"), ("json", ".json")):
        r = run(["--format", fmt, "-o", tree_out, "-r", tree], tool)
        check(r.returncode == 0 and r.stdout == b"", f"-r {fmt}: {r.returncode} {r.stderr!r}")
        for below in ("top", "2026/q3/review"):
            check(os.path.isfile(os.path.join(tree_out, below + ext)), f"no {below}{ext}")
    with open(os.path.join(tree_out, "2026/q3/review.json")) as f:
        check(json.load(f)["fields"], "review.json holds no fields")
    # An output the disk will not take: one line naming it and the reason, exit 1, nothing left.
    # A file size limit makes the writes fail as a full disk does, without one.
    def small_files():
        import resource
        import signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))
    full_dir = os.path.join(work, "full")
    shutil.rmtree(full_dir, ignore_errors=True)
    for fmt, ext in (("text", ".txt"), ("json", ".json"), ("eml", ".eml"), ("csv", ".csv")):
        r = run(["--format", fmt, "-o", full_dir, docs[1]], tool, preexec_fn=small_files)
        err = r.stderr.decode(errors="replace")
        check(r.returncode == 1 and err.count("\n") == 1 and "File too large" in err
              and ext in err, f"{fmt} into a full place: exit {r.returncode} {err!r}")
        check(os.listdir(full_dir) == [], f"{fmt} into a full place left {os.listdir(full_dir)}")
    # eml of several files needs -o.
    r = run(["--format", "eml"] + docs, tool)
    check(r.returncode == 2, f"eml of several files to standard output: exit {r.returncode}")


def case_fields(tool, source, work):
    doc = os.path.join(source, "examples", "ferry-booking.pstf")
    r = run(["--list-fields"], tool)
    check(r.returncode == 0, f"--list-fields: {r.returncode}")
    rows = [line.split("\t") for line in r.stdout.decode().splitlines()]
    check(len(rows) == 82, f"{len(rows)} field types")
    check(rows[0] == ["MAIL_TO", "0x1366A", "0x1366A"], rows[0])
    check(rows[8] == ["MAIL_PRIORITY", "0x14E8D", "0x136A9"], rows[8])
    check(rows[66][0] == "MAIL_INTERNET_ARTICLE_NUMBER ", repr(rows[66][0]))
    r = run(["--fields", "MAIL_SUBJECT,body", doc], tool)
    text = r.stdout.decode()
    check(r.returncode == 0 and "[MAIL_SUBJECT: " in text and "MAIL_FROM" not in text
          and "Kallisti" in text, text)
    # Without the body, the fields chosen keep a line each and nothing else is left.
    r = run(["--fields", "MAIL_FROM,MAIL_SUBJECT", doc], tool)
    lines = [line for line in r.stdout.decode().splitlines() if not line.startswith("\\ ")]
    check([line.split(":")[0] for line in lines] == ["[MAIL_FROM", "[MAIL_SUBJECT"], lines)
    j = json.loads(run(["--format", "json", "--fields", "MAIL_TO,MAIL_FROM", doc], tool).stdout)
    check(sorted({f["type"] for f in j["fields"]}) == ["MAIL_FROM", "MAIL_TO"], j["fields"])
    msg = parse(run(["--format", "eml", "--fields", "MAIL_SUBJECT", doc], tool).stdout)
    check(msg["Subject"] and str(msg["From"]) == "unknown-sender:;"
          and not msg.get_content().strip(), "eml with --fields MAIL_SUBJECT")
    for bad in ["MAIL_NOPE", "MAIL_TO,,MAIL_CC", "mail_to"]:
        r = run(["--fields", bad, doc], tool)
        check(r.returncode == 2 and b"--fields" in r.stderr, f"{bad}: {r.returncode} {r.stderr!r}")


def case_man(tool, source, work):
    page = ARGS.man
    if not shutil.which("groff"):
        print("groff is not installed")
        sys.exit(77)
    r = subprocess.run(["groff", "-ww", "-man", "-Tutf8", page], capture_output=True, text=True)
    check(r.returncode == 0 and not r.stderr, f"groff: {r.stderr}")
    text = r.stdout
    if shutil.which("man"):
        r = subprocess.run(["man", "--warnings", "-l", page], capture_output=True, text=True,
                           env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        check(r.returncode == 0 and not r.stderr, f"man --warnings: {r.stderr}")
    # Every option of --help is in the page, and every exit status.
    help_text = run(["--help"], tool).stdout.decode()
    import re
    options = set(re.findall(r"(--[a-z][a-z-]+)", help_text.split("Formats:")[0]))
    plain = re.sub(r".\x08", "", text).replace("\u2010", "-").replace("\u2212", "-")
    for o in sorted(options):
        check(o in plain, f"the page does not describe {o}")
    version = run(["--version"], tool).stdout.decode().split("\n")[0].split()[-1]
    check(f"pstfdump {version}" in plain, f"the page does not name version {version}")
    for status in ("0", "1", "2", "3"):
        check(re.search(rf"^\s+{status}\s", plain, re.M), f"exit status {status} not described")


def case_completion(tool, source, work):
    completion = os.path.join(source, "tools", "pstfdump", "pstfdump.bash-completion")
    loader = "/usr/share/bash-completion/bash_completion"
    if not os.path.exists(loader):
        print("bash-completion is not installed")
        sys.exit(77)
    script = f"""
source {loader}
source {completion}
complete -p pstfdump
complete_words() {{
  COMP_WORDS=("$@"); COMP_CWORD=$(( ${{#COMP_WORDS[@]}} - 1 ))
  COMP_LINE="${{COMP_WORDS[*]}}"; COMP_POINT=${{#COMP_LINE}}
  COMPREPLY=(); _pstfdump pstfdump "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD-1]}}"
  printf '%s\\n' "${{COMPREPLY[@]}}"; echo ---
}}
complete_words pstfdump --fo
complete_words pstfdump --format ''
complete_words pstfdump --fields MAIL_SUBJ
complete_words pstfdump --fields MAIL_TO,MAIL_CC,MAIL_SUBJ
complete_words pstfdump --fields=MAIL_TO,bo
complete_words pstfdump --format=mb
"""
    env = dict(os.environ, PATH=os.path.dirname(tool) + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["bash", "--norc", "--noprofile", "-c", script], capture_output=True,
                       text=True, env=env)
    check(r.returncode == 0, f"bash: {r.stderr}")
    parts = r.stdout.split("---\n")
    check("_pstfdump" in parts[0].splitlines()[0], f"not loaded: {parts[0]!r}")
    check("--format" in parts[0], f"--fo gives {parts[0]!r}")
    check(set(parts[1].split()) == {"text", "json", "jsonl", "events", "eml", "mbox", "csv",
                                    "maildir"},
          f"formats {parts[1]!r}")
    check(parts[2].split() == ["MAIL_SUBJECT"], f"fields {parts[2]!r}")
    check(parts[3].split() == ["MAIL_TO,MAIL_CC,MAIL_SUBJECT"], f"list {parts[3]!r}")
    check(parts[4].split() == ["--fields=MAIL_TO,body"], f"--fields= {parts[4]!r}")
    check(parts[5].split() == ["--format=mbox"], f"--format=mb {parts[5]!r}")


def case_install(tool, source, work):
    """`cmake --install` of the tool's component puts the page and the completion where man and
    bash-completion look under the prefix, and man finds the page there."""
    prefix = os.path.join(work, "prefix")
    r = subprocess.run([ARGS.cmake, "--install", ARGS.build, "--prefix", prefix, "--component",
                        "tools"], capture_output=True, text=True)
    check(r.returncode == 0, f"cmake --install: {r.stderr}")
    page = os.path.join(prefix, "share", "man", "man1", "pstfdump.1")
    completion = os.path.join(prefix, "share", "bash-completion", "completions", "pstfdump")
    for path in (page, completion, os.path.join(prefix, "bin", "pstfdump")):
        check(os.path.isfile(path), f"{path} not installed")
    if shutil.which("man"):
        r = subprocess.run(["man", "--warnings", "-M", os.path.join(prefix, "share", "man"),
                            "pstfdump"], capture_output=True, text=True,
                           env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
        check(r.returncode == 0 and not r.stderr and "--list-fields" in r.stdout.replace("\u2010", "-"),
              f"man pstfdump: {r.returncode} {r.stderr}")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    p = argparse.ArgumentParser()
    p.add_argument("case", choices=sorted(CASES))
    p.add_argument("--tool", required=True)
    p.add_argument("--source", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--man", help="the manual page as built")
    p.add_argument("--build", help="the build tree, for cmake --install")
    p.add_argument("--cmake", default="cmake")
    global ARGS
    a = ARGS = p.parse_args()
    shutil.rmtree(a.work, ignore_errors=True)
    os.makedirs(a.work)
    try:
        CASES[a.case](os.path.abspath(a.tool), os.path.abspath(a.source), os.path.abspath(a.work))
    except Failed as e:
        print(f"FAILED: {e}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
