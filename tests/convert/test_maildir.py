"""--format maildir as the mail stores read it: Python's mailbox, notmuch (which takes every
message and finds each by every sender's and recipient's address) and mutt, driven in tmux
(every message listed, no carriage return shown).

Run by CTest with PSTFDUMP (the tool) in the environment.
"""

import email.policy
import mailbox
import os
import shutil
import subprocess
import time

import pytest

import people_corpus

TOOL = os.environ.get("PSTFDUMP", "")

pytestmark = pytest.mark.skipif(not os.access(TOOL, os.X_OK), reason="PSTFDUMP names no tool")

COUNT = 60


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """A generated set converted into a Maildir: (its directory, [(document path, Document)])."""
    work = tmp_path_factory.mktemp("maildir")
    docs = people_corpus.generate(COUNT, 7, str(work))
    box = work / "archive"
    out = subprocess.run([TOOL, "--format", "maildir", "-o", str(box), "-q",
                          *[p for p, _ in docs]], capture_output=True)
    assert out.returncode == 0, out.stderr
    return box, docs


def subject_of(doc):
    return next(text for type_, text in doc.fields if type_ == "MAIL_SUBJECT")


def test_a_maildir_of_whole_messages_with_line_feeds(archive):
    box, docs = archive
    assert sorted(os.listdir(box)) == ["cur", "new", "tmp"]
    assert os.listdir(box / "tmp") == [] and os.listdir(box / "cur") == []
    names = os.listdir(box / "new")
    assert len(names) == COUNT
    for name in names:
        data = (box / "new" / name).read_bytes()
        assert b"\r" not in data and b"\n\n" in data, name
        # Unique names of the Maildir's own form: no flags, no path.
        assert ":" not in name and "/" not in name
    messages = list(mailbox.Maildir(str(box), factory=None, create=False))
    assert sorted(str(m["Subject"]) for m in messages) == sorted(subject_of(d) for _, d in docs)


def test_a_document_that_fails_leaves_nothing_in_the_maildir(tmp_path):
    box = tmp_path / "box"
    good = tmp_path / "good.pstf"
    good.write_text('<begin_tag type="MAIL_SUBJECT">s<end_tag>\n')
    out = subprocess.run([TOOL, "--format", "maildir", "-o", str(box), str(tmp_path / "none.pstf"),
                          str(good)], capture_output=True)
    assert out.returncode == 1 and b"none.pstf" in out.stderr
    assert len(os.listdir(box / "new")) == 1 and os.listdir(box / "tmp") == []


def test_a_link_planted_in_the_maildir_is_refused(tmp_path):
    box, elsewhere = tmp_path / "box", tmp_path / "elsewhere"
    box.mkdir()
    elsewhere.mkdir()
    (box / "new").symlink_to(elsewhere)
    doc = tmp_path / "d.pstf"
    doc.write_text('<begin_tag type="MAIL_SUBJECT">s<end_tag>\n')
    out = subprocess.run([TOOL, "--format", "maildir", "-o", str(box), str(doc)],
                         capture_output=True)
    assert out.returncode == 1 and b"symbolic link" in out.stderr
    assert os.listdir(elsewhere) == []


def notmuch(work, *args):
    env = dict(os.environ, NOTMUCH_CONFIG=str(work / "notmuch-config"), HOME=str(work))
    return subprocess.run(["notmuch", *args], env=env, capture_output=True, text=True)


def test_notmuch_takes_every_message_and_finds_every_person(archive, tmp_path):
    if not shutil.which("notmuch"):
        pytest.skip("notmuch is not installed")
    box, docs = archive
    (tmp_path / "notmuch-config").write_text(
        f"[database]\npath={box}\n[user]\nname=Test\nprimary_email=test@example.org\n"
        "[new]\ntags=new\n[maildir]\nsynchronize_flags=false\n")
    r = notmuch(tmp_path, "new")
    assert r.returncode == 0, r.stderr
    assert "Ignoring" not in r.stdout + r.stderr
    assert notmuch(tmp_path, "count", "*").stdout.strip() == str(COUNT)
    # Each address, searched once as a sender and once as a recipient (to: takes To, Cc and Bcc),
    # finds exactly the messages of the documents that name it so.
    by_subject = {subject_of(d): d for _, d in docs}
    expected = {}
    for _, doc in docs:
        for header, people in doc.people.items():
            prefix = "from" if header == "From" else "to"
            for p in people:
                if p.address:
                    expected.setdefault((prefix, p.address), set()).add(subject_of(doc))
    assert len(expected) > 20
    for (prefix, address), subjects in sorted(expected.items()):
        r = notmuch(tmp_path, "search", "--output=files", f"{prefix}:{address}")
        found = set()
        for path in r.stdout.split():
            with open(path, "rb") as f:
                found.add(str(mailbox.MaildirMessage(f.read())["Subject"]))
        # Other messages may name the address too under a longer one; these must all be found.
        assert subjects <= found, (prefix, address, subjects - found)
        assert found <= set(by_subject)


def test_notmuch_takes_a_message_of_any_document(tmp_path):
    """Documents that name no sender, no subject and no recipient still give messages that
    notmuch takes (it passes over a file without From, Subject or To as no mail), dated by
    their time where one reads."""
    if not shutil.which("notmuch"):
        pytest.skip("notmuch is not installed")
    texts = ["", "<p>Only a body.</p>\n",
             '<begin_tag type="MAIL_MESSAGE_CLASS">IPM.Note<end_tag>\n',
             '<begin_tag type="MAIL_CREATION_TIME">2026-10-05 08:12:03 +0200<end_tag>\n']
    docs = []
    for n, text in enumerate(texts):
        docs.append(tmp_path / f"d{n}.pstf")
        docs[-1].write_text(text)
    box = tmp_path / "box"
    subprocess.run([TOOL, "--format", "maildir", "-o", str(box), *map(str, docs)], check=True)
    (tmp_path / "notmuch-config").write_text(f"[database]\npath={box}\n[new]\ntags=new\n")
    r = notmuch(tmp_path, "new")
    assert r.returncode == 0 and "Ignoring" not in r.stdout + r.stderr, r.stdout + r.stderr
    assert notmuch(tmp_path, "count", "*").stdout.strip() == str(len(texts))
    assert notmuch(tmp_path, "count", "date:2026-10-05").stdout.strip() == "1"


def mutt_screen(session, keys=(), wait=1.0):
    for k in keys:
        subprocess.run(["tmux", "send-keys", "-t", session, k], check=True)
        time.sleep(0.3)
    time.sleep(wait)
    return subprocess.run(["tmux", "capture-pane", "-p", "-t", session], capture_output=True,
                          text=True, check=True).stdout


def test_mutt_reads_the_maildir(archive, tmp_path):
    if not shutil.which("mutt") or not shutil.which("tmux"):
        pytest.skip("mutt or tmux is not installed")
    box, docs = archive
    rc = tmp_path / "muttrc"
    rc.write_text(f"set folder={box}\nset spoolfile={box}\nset mbox_type=Maildir\n"
                  "set sort=date\nset charset=utf-8\n"
                  "set index_format=\"%4C %-30.30F %s\"\nset header_cache=\"\"\n"
                  "unset mark_old\nset pager_stop\n")
    session = f"pstf-mutt-{os.getpid()}"
    env = dict(os.environ, HOME=str(tmp_path), LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="screen")
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "160", "-y", "50",
                    f"mutt -n -F {rc} -R -f {box}"], env=env, check=True)
    try:
        index = ""
        for _ in range(20):  # mutt takes a moment to read the Maildir
            index = mutt_screen(session, wait=0.3)
            if f"Msgs:{COUNT}" in index:
                break
        assert f"Msgs:{COUNT}" in index, index
        # The index names every sender: a display name or an address, never MAILER-DAEMON.
        assert "MAILER-DAEMON" not in index and "Generated message" in index
        pager = mutt_screen(session, ["Enter"])
        assert "From: " in pager and "Subject: Generated message" in pager, pager
        assert "^M" not in pager and "The body of a generated message." in pager, pager
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
