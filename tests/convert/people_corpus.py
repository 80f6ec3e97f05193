#!/usr/bin/python3
"""Documents that write people the way mail exports write them, each with the people it names.

A generated document is the truth its converted message is held to: the generator knows which
person each field names (a display name, an address, or both), so a header can be checked for
every one of them without reading the field's text the way the converter does.

As a program it converts a generated set with pstfdump and counts who is lost:

    people_corpus.py --tool build/release/bin/pstfdump [--count 2000] [--seed 21]
                     [--gmime build/dev/bin/gmime_addresses]
"""

import argparse
import email
import email.policy
import json
import mailbox
import os
import random
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

# People: (first, last, local part, domain). Names and addresses in several scripts; the last
# ones have addresses that are not ASCII.
PEOPLE = [
    ("Jane", "Doe", "j.doe", "example.org"),
    ("Richard", "Roe", "r.roe", "example.org"),
    ("Kim", "Lee", "kim", "example.org"),
    ("Zoë", "Müller", "zoe.mueller", "harrowgate-logistics.example"),
    ("Øystein", "Brekke", "o.brekke", "harrowgate-logistics.example"),
    ("Marisol", "Quintana", "m.quintana+q3", "harrowgate-logistics.example"),
    ("美咲", "佐藤", "misaki.sato", "example.jp"),
    ("Siobhán", "O'Neill", "siobhan.oneill", "corp.example"),
    ("Ana", "Lima", "Ana.Lima", "Corp.Example"),
    ("Jürgen", "Groß", "jürgen", "exämple.de"),
    ("Ελένη", "Παππά", "eleni", "παράδειγμα.ελ"),
]

ORG_DN = "/O=HARROWGATE/OU=EXCHANGE ADMINISTRATIVE GROUP/CN=RECIPIENTS/CN="


@dataclass
class Person:
    """Who a field names: what the header of its role must hold for it."""
    name: str = ""       # the display name, empty for none
    address: str = ""    # the address, empty for none


@dataclass
class Document:
    """The markup's fields (type, text) in order, and the people of each header."""
    fields: list = field(default_factory=list)
    people: dict = field(default_factory=dict)  # header name -> [Person]
    sender_named: bool = True                   # False: nothing in it names a sender


def address_of(p):
    return f"{p[2]}@{p[3]}"


def display(p):
    return f"{p[0]} {p[1]}"


# One way of writing a person: (name, how it is written, the Person the header must hold). The
# names are the ways mail exports write people; each is one row of the table in test_people.py.
def styles_for(p):
    first, last, local, _ = p
    addr = address_of(p)
    dn = ORG_DN + local.upper().replace(".", "")
    return [
        ("last-first-angle", f"{last}, {first} <{addr}>", Person(f"{last}, {first}", addr)),
        ("name-angle", f"{first} {last} <{addr}>", Person(display(p), addr)),
        ("double-quoted", f'"{last}, {first}" <{addr}>', Person(f"{last}, {first}", addr)),
        ("single-quoted", f"'{first} {last}' <{addr}>", Person(display(p), addr)),
        ("address-comment", f"{addr} ({first} {last})", Person(display(p), addr)),
        ("angle-alone", f"<{addr}>", Person("", addr)),
        ("bare-address", addr, Person("", addr)),
        ("name-is-address", f"{addr} <{addr}>", Person(addr, addr)),
        ("quoted-address-name", f"'{addr}' <{addr}>", Person(addr, addr)),
        ("name-alone", display(p), Person(display(p), "")),
        ("last-first-alone", f"{last}, {first}", Person(f"{last}, {first}", "")),
        ("directory-name", dn, Person(dn, "")),
        ("name-directory", f"{first} {last} <{dn}>", Person(display(p), "")),
    ]


def has_address(style):
    return bool(style[2].address)


def person_list(rnd, count):
    """A list of `count` people as an export writes it, and the people it names."""
    chosen = [rnd.choice(styles_for(rnd.choice(PEOPLE))) for _ in range(count)]
    # Exports separate people by semicolons wherever a person's text may hold a comma of its own;
    # a comma-separated list has only people an address ends.
    commas = all(has_address(s) and s[0] != "address-comment" for s in chosen)
    sep = rnd.choice([", ", ","]) if commas and rnd.random() < 0.5 else rnd.choice(["; ", ";"])
    text = sep.join(s[1] for s in chosen)
    if rnd.random() < 0.1:
        text += sep.strip()  # a separator after the last, as some exports leave one
    return text, [s[2] for s in chosen]


def sender(rnd, doc):
    """The fields that name the sender, one of the ways exports carry it."""
    p = rnd.choice(PEOPLE)
    addr = address_of(p)
    dn = ORG_DN + p[2].upper().replace(".", "")
    kind = rnd.choice(["from", "from", "from", "from-name+representing", "from-name+representing-ex",
                       "representing", "representing-ex", "sender", "sender-ex", "sender-address",
                       "nobody"])
    f = doc.fields
    if kind == "from":
        text, people = person_list(rnd, 1 if rnd.random() < 0.9 else 2)
        f.append(("MAIL_FROM", text))
        doc.people["From"] = people
    elif kind == "from-name+representing":
        f += [("MAIL_FROM", display(p)), ("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", addr)]
        if rnd.random() < 0.5:
            f.append(("MAIL_SENT_REPRESENTING_ADDRTYPE", "SMTP"))
        doc.people["From"] = [Person(display(p), addr)]
    elif kind == "from-name+representing-ex":
        f += [("MAIL_FROM", display(p)), ("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", dn),
              ("MAIL_SENT_REPRESENTING_ADDRTYPE", "EX")]
        doc.people["From"] = [Person(display(p), "")]
    elif kind == "representing":
        f += [("MAIL_SENT_REPRESENTING_ADDRTYPE", "SMTP"),
              ("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", addr)]
        doc.people["From"] = [Person("", addr)]
    elif kind == "representing-ex":
        f += [("MAIL_SENT_REPRESENTING_ADDRTYPE", "EX"), ("MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", dn)]
        doc.people["From"] = [Person(dn, "")]
    elif kind == "sender":
        f += [("MAIL_SENDER_NAME", display(p)), ("MAIL_SENDER_EMAIL_ADDRESS", addr),
              ("MAIL_SENDER_ADDRTYPE", "SMTP")]
        doc.people["From"] = [Person(display(p), addr)]
    elif kind == "sender-ex":
        f += [("MAIL_SENDER_NAME", display(p)), ("MAIL_SENDER_EMAIL_ADDRESS", dn),
              ("MAIL_SENDER_ADDRTYPE", "EX")]
        doc.people["From"] = [Person(display(p), "")]
    elif kind == "sender-address":
        f.append(("MAIL_SENDER_EMAIL_ADDRESS", addr))
        doc.people["From"] = [Person("", addr)]
    else:
        doc.sender_named = False


def document(rnd):
    doc = Document()
    sender(rnd, doc)
    for header, type_, most in (("To", "MAIL_TO", 3), ("Cc", "MAIL_CC", 2), ("Bcc", "MAIL_BCC", 1)):
        for _ in range(rnd.randint(1 if header == "To" else 0, most)):
            text, people = person_list(rnd, rnd.randint(1, 3))
            doc.fields.append((type_, text))
            doc.people.setdefault(header, []).extend(people)
    doc.fields.append(("MAIL_SUBJECT", f"Generated message {rnd.randint(0, 10**6)}"))
    if rnd.random() < 0.8:
        doc.fields.append(("MAIL_SUBMIT_TIME", "2026-10-05 08:41:15 +0200"))
    rnd.shuffle(doc.fields)
    return doc


def markup(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def write_document(doc, path):
    lines = [f'<begin_tag type="{t}">{markup(text)}<end_tag>' for t, text in doc.fields]
    lines.append("<p>The body of a generated message.</p>")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def generate(count, seed, directory):
    """Writes `count` documents into `directory`; returns [(path, Document)]."""
    rnd = random.Random(seed)
    out = []
    for n in range(count):
        doc = document(rnd)
        path = os.path.join(directory, f"people-{n:05d}.pstf")
        write_document(doc, path)
        out.append((path, doc))
    return out


def read_message(data, policy):
    """A message as Python's email reads it: as text (UTF-8), the form in which it reads the
    addresses that are not ASCII back as written."""
    return email.message_from_string(data.decode("utf-8"), policy=policy)


def header_people(msg, header):
    """The mailboxes (display name, address) and the names of groups in every `header` field."""
    boxes, groups = [], []
    for value in msg.get_all(header, []):
        for g in getattr(value, "groups", ()):
            if g.display_name is not None:
                groups.append(g.display_name)
            boxes += [(a.display_name, a.addr_spec) for a in g.addresses]
    return boxes, groups


def lost(msg, people, header):
    """The people of `people` that the header does not hold: (Person, what is missing)."""
    boxes, groups = header_people(msg, header)
    missing = []
    for p in people:
        if p.address:
            names = [n for n, a in boxes if a == p.address]
            if not names:
                missing.append((p, "address"))
            elif p.name and p.name not in names:
                missing.append((p, "name"))
        elif p.name not in groups and p.name not in [n for n, _ in boxes]:
            missing.append((p, "name"))
    return missing


def check_document(msg, doc):
    """What the message loses of the document: [(header, Person, what)], and whether it has a
    From at all."""
    out = []
    for header, people in doc.people.items():
        out += [(header, p, what) for p, what in lost(msg, people, header)]
    return out, "From" in msg


def convert_mbox(tool, paths, directory):
    """The documents as one mbox, split into messages by Python's mailbox."""
    mbox_path = os.path.join(directory, "all.mbox")
    with open(mbox_path, "wb") as f:
        subprocess.run([tool, "-q", "--format", "mbox", *paths], stdout=f, check=True)
    box = mailbox.mbox(mbox_path, create=False)
    return [box.get_bytes(k) for k in box.keys()]


def gmime_messages(reader, datas, directory):
    """The messages as GMime reads them (tests/convert/gmime_addresses.c): for each, its headers'
    people as (name, address) and (name, "") for names alone, unfolded."""
    paths = []
    for n, data in enumerate(datas):
        paths.append(os.path.join(directory, f"m{n}.eml"))
        with open(paths[-1], "wb") as f:
            f.write(data)
    out = subprocess.run([reader, *paths], capture_output=True, check=True, text=True).stdout
    unfold = lambda s: s.replace("\r\n", "").replace("\n", "")
    messages = []
    for line in out.splitlines():
        read = json.loads(line)
        messages.append({h: [(unfold(i["group"]), None) if "group" in i else
                             (unfold(i["name"]), i["address"]) for i in read.get(h, [])]
                         for h in ("From", "Sender", "To", "Cc", "Bcc")})
    return messages


def lost_in(people_of, doc):
    """check_document for a reader that gives each header's people as (name, address or None)."""
    missing = []
    for header, people in doc.people.items():
        got = people_of.get(header, [])
        for p in people:
            if p.address:
                names = [n for n, a in got if a == p.address]
                if not names or (p.name and p.name not in names):
                    missing.append((header, p, "address" if not names else "name"))
            elif p.name not in [n for n, _ in got]:
                missing.append((header, p, "name"))
    return missing, bool(people_of.get("From"))


def measure(tool, count, seed, gmime=None):
    with tempfile.TemporaryDirectory() as work:
        docs = generate(count, seed, work)
        messages = convert_mbox(tool, [p for p, _ in docs], work)
        assert len(messages) == len(docs), f"{len(messages)} messages for {len(docs)} documents"
        readers = [
            ("email, policy.default, as text",
             lambda d, data: check_document(read_message(data, email.policy.default), d)),
            ("email, policy.strict, as text",
             lambda d, data: check_document(read_message(data, email.policy.strict), d)),
            ("email, policy.default, from bytes", lambda d, data: check_document(
                email.message_from_bytes(data, policy=email.policy.default), d)),
        ]
        if gmime:
            read = dict(zip(range(len(messages)), gmime_messages(gmime, messages, work)))
            order = {id(data): n for n, data in enumerate(messages)}
            readers.append(("GMime", lambda d, data: lost_in(read[order[id(data)]], d)))
        for name, check in readers:
            whole = no_from = to_address = to_name = 0
            for (_, doc), data in zip(docs, messages):
                missing, has_from = check(doc, data)
                whole += not missing and has_from
                no_from += not has_from
                to_address += any(h == "To" and w == "address" for h, _, w in missing)
                to_name += any(h == "To" and w == "name" for h, _, w in missing)
            print(f"{name}: {count} documents, {whole} with every sender and recipient in its "
                  f"header and a From; {no_from} without From; {to_address} lose a To address; "
                  f"{to_name} lose a To name")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--tool", required=True)
    p.add_argument("--count", type=int, default=2000)
    p.add_argument("--seed", type=int, default=21)
    p.add_argument("--gmime", help="GMime's reader of the tests, gmime_addresses")
    a = p.parse_args()
    measure(os.path.abspath(a.tool), a.count, a.seed, a.gmime)


if __name__ == "__main__":
    sys.exit(main())
