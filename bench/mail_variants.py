#!/usr/bin/env python3
"""Variants of the mail corpus, each with one kind of element taken out or made uniform.

The mixed corpus costs the filter more over the floor than the documents of one kind of element
add up to. Timing each variant beside the corpus itself tells how much of that gap each kind
carries where it stands among the others:

    build/bench/bin/pstf_perf dump mail > DIR/mail.pstf
    python3 bench/mail_variants.py DIR/mail.pstf DIR
    PSTF_BENCH_FILES="$(ls DIR/*.pstf | tr '\\n' ' ')" PSTF_CORPORA="mail_[a-z_]*" \\
      bench/compare.sh ...        (or pstf_read_bench --benchmark_filter='^BM_ratio/mail')

Each variant changes the floor's calls too (a sequence of two bytes becomes one plain
character, an entity its letter), so compare gaps in time, (filter - floor) ns/B times bytes,
not ratios alone.
"""
import re
import sys

ENTITIES = [(b"&lt;", b"["), (b"&gt;", b"]"), (b"&amp;", b"+"), (b"&quot;", b'"'), (b"&apos;", b"'")]


def no_entity(d):
    for entity, letter in ENTITIES:
        d = d.replace(entity, letter)
    return d


def ascii_only(d):
    return re.sub(rb"[\xc0-\xff][\x80-\xbf]*", b"x", d)


def one_type(d):
    return re.sub(rb'type="[A-Z_ ]+"', b'type="MAIL_TO"', d)


def lf(d):
    return d.replace(b"\r\n", b"\n")


def no_p(d):
    return d.replace(b"<p>", b"").replace(b"</p>", b"")


def no_tags(d):
    return re.sub(rb'<begin_tag type="[A-Z_ ]+">|<end_tag>|</?p>', b"", d)


VARIANTS = {
    "mail_ascii": ascii_only,  # every multi-byte sequence a plain letter
    "mail_no_entity": no_entity,  # every entity its letter
    "mail_one_type": one_type,  # every field of the first type in the table
    "mail_lf": lf,  # LF line ends instead of CR LF
    "mail_no_p": no_p,  # no paragraph tags
    "mail_no_tags": no_tags,  # no tags at all
    "mail_plainchars": lambda d: ascii_only(no_entity(d)),  # neither sequences nor entities
    "mail_fields_only": lambda d: ascii_only(no_entity(no_p(lf(one_type(d))))),
}


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: mail_variants.py MAIL.pstf DIR")
    source = open(sys.argv[1], "rb").read()
    for name, make in VARIANTS.items():
        with open(f"{sys.argv[2]}/{name}.pstf", "wb") as out:
            out.write(make(source))


if __name__ == "__main__":
    main()
