#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target from sample documents: examples/ and the documents
the tests read. Run from anywhere; it rewrites the seed-*.bin files of fuzz/corpus/<target>/ and
leaves the inputs the fuzzers added alone."""
import hashlib
import pathlib

here = pathlib.Path(__file__).resolve().parent
docs = [p.read_bytes() for p in sorted((here.parent / "examples").glob("*.pstf"))]
docs += [
    b'<begin_tag type="MAIL_SUBJECT">Quarterly &amp; more<end_tag>\n'
    b'<begin_tag type="MAIL_FROM">Zo\xc3\xab<end_tag>\n<p>Hello all,</p><p>Bye.</p>\n',
    b"<begin_tag type='MAIL_CC' x=\"1\">a<end_tag foo=\"bar\">b</p >c</p/><end_tag/>\r\n",
    b"&lt;&gt;&amp;&apos;&quot;&x&\n&Amp;&#65;\n&",
    b"\xc3\xa9\xe2\x82\xac\xe4\xb8\xad\xf0\x9f\x98\x80\xc0\x80\xed\xa0\x80\x80z\xffabc\n\xc3",
    b'<begin_tag id="7" type="MAIL_CC" type="MAIL_BCC">x<end_tag>'
    b'<begin_tag x="a&quot;b" type="MAIL_TO">y<end_tag><begin_tag type= "MAIL_TO">'
    b'<begin_tag t y p e="MAIL_TO">z<end_tag>'
    b'<begin_tag v="' + b"0123456789" * 7 + b'" type="MAIL_TO">w<end_tag>\n',
    b'text<begin_tag type="MAIL_TO"',
    b'<begin_tag type="MAIL_INTERNET_ARTICLE_NUMBER ">n<end_tag>'
    b'<begin_tag x="a>b" type="MAIL_TO"><begin_tag type="MAIL_TO&">'
    b"<begin_tag/type=\"MAIL_TO\"></P></ p><<p>a < b<end_tag>\n",
    b"AB\r\nC\tD\x01\x7f\x00E",
    b"",
    b"<" + b"n" * 40 + b">x</p\x00q>",
    (b"line of text &amp; more\n" * 60) + b'<begin_tag type="MAIL_PRIORITY">hi<end_tag>',
]

def write(target, payloads):
    out = here / "corpus" / target
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("seed-*.bin"):
        old.unlink()
    for data in payloads:
        name = "seed-" + hashlib.sha1(data).hexdigest()[:16] + ".bin"
        (out / name).write_bytes(data)

prefixes = [bytes([0, 0, 1, 0]), bytes([1, 0, 0, 1]), bytes([3, 4, 3, 2]), bytes([9, 7, 4, 4]),
            bytes([13, 2, 5, 3]), bytes([2, 1, 2, 5]), bytes([20, 38, 1, 6])]
# Host failures (byte 1 bits 6 and 7) with one byte per Read, so the failing Read falls inside
# the document's first elements, and with whole buffers.
faults = [bytes([0, 64 | 4, 1, (3 << 3) | 1]), bytes([1, 128 | 16 | 4, 0, (2 << 3) | 1]),
          bytes([13, 64 | 128 | 8, 2, (9 << 3) | 2]), bytes([3, 64, 3, 1 << 3])]
write("document", [p + d for d in docs for p in prefixes[: 3 if len(d) > 300 else 7] + faults])
write("invariance", [bytes([b]) + d for d in docs for b in (0, 1, 2, 4, 6)])
# The document layer's walk over the bytes no call accounts for: tags whose end only the filter's
# reading of their attributes tells, tags the markup does not have, entities cut off by the end.
tag_ends = [
    b'<begin_tag x="&>" type="MAIL_TO">a<end_tag><begin_tag x="&lt>" type="MAIL_CC">b<end_tag>'
    b'<begin_tag x="&g>>" type="MAIL_BCC">c<end_tag><begin_tag x="&q">x" type="MAIL_TO">d<end_tag>\n',
    b'<begin_tag t y p e="NOPE">v<end_tag><begin_tag type="MAIL_TO\x00' + b"x" * 70 + b'">w<end_tag>'
    b'<begin_tag x="' + b"a" * 64 + b'&q">v">w\n<begin_tag ' + b"a" * 45 + b'"v" type="MAIL_TO">u\n',
    b'<begin_tag type="MAIL_FROM">Jane <j.doe@example.org><end_tag>\na < b<end_tag> <P>< p><><<p>x&q',
]
write("walk", [bytes([b]) + d for d in docs + tag_ends for b in (0, 1, 4, 13, 16)])
reader = []
for config in (0, 1, 2, 3, 5, 9, 17, 30):
    elements = bytes(range(21)) + bytes([4, 17, 7, 19, 13, 8, 18, 20, 11])
    ops = bytes([0, 0, 0, 0, 1, 3, 3, 0, 2, 17, 0, 0, 1, 40, 2, 0, 3, 0, 0, 0, 1, 200, 0, 0])
    reader.append(bytes([config, config & 7, len(elements)]) + elements + ops)
write("reader", reader)

# Hosts that misbehave call by call: option byte, script length, script, document. The scripts mix
# short Reads (low bits 3-5 or 7), failing Reads (6) and failing seeks and tells (low bits 3).
scripts = [b"", bytes([6]), bytes([3, 3, 6, 3, 11, 6, 7, 3, 19]), bytes([7] * 12 + [6, 3, 7, 6]),
           bytes([0, 3, 6, 7, 4, 5, 6, 15, 3, 7, 6, 7, 3, 6, 0, 7] * 4)]
write("hostile", [bytes([option, len(s)]) + s + d for d in docs[:12] if len(d) < 400
                  for option, s in zip((0, 1, 2, 3, 5, 9), scripts + [scripts[2]])])
