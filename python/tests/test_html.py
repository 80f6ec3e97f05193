"""The notebook view of a Document: its fields, body and notes, every character escaped, shown by
a real browser at a notebook's width."""

import html.parser
import os
import tempfile

import pytest

import chromium
import pstf


def field(kind, text):
    return b'<begin_tag type="%s">%s<end_tag>\n' % (kind, text)


# Markup that would act if the view let it through: each bit of script leaves a marker in
# window.ran, which must stay empty.
HOSTILE = [
    b"&lt;script&gt;window.ran.push('script')&lt;/script&gt;",
    b"&lt;img src=x onerror=&quot;window.ran.push('img')&quot;&gt;",
    b"&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;script&gt;window.ran.push('break-out')&lt;/script&gt;",
    b"&quot;&gt;&lt;svg onload=&quot;window.ran.push('svg')&quot;&gt;",
    b"&lt;style&gt;*{display:none}&lt;/style&gt;&lt;a href=&quot;javascript:x()&quot;&gt;a&lt;/a&gt;",
]

DOCUMENTS = {
    "markup and script": b"".join(
        [field(b"MAIL_SUBJECT", h) for h in HOSTILE] + [b"<p>%s</p>\n" % h for h in HOSTILE]
    ),
    "long unbroken words": field(b"MAIL_SUBJECT", b"x" * 3000)
    + field(b"MAIL_TO", b"https://example.org/" + b"a/" * 1000)
    + b"<p>%s</p>\n" % (b"y" * 5000),
    "line ends in a field": field(b"MAIL_SUBJECT", b"first\nsecond\nthird") + b"<p>body</p>\n",
    "notes": b"<p>a \xff b</p>\n<end_tag>\n" + field(b"NOT_A_TYPE_" + b"Q" * 40, b"q")
    + b"fish &chips;\n",
    "invisible characters": field(b"MAIL_FROM", b"evil\xe2\x80\xaegro.elpmaxe@moc")
    + b"<p>bell \x07 zero\xe2\x80\x8bwidth</p>\n",
    "many fields": b"".join(field(b"MAIL_TO", b"person%d@example.org" % i) for i in range(300)),
}


def views():
    return {name: pstf.read(data)._repr_html_() for name, data in DOCUMENTS.items()}


class Cells(html.parser.HTMLParser):
    """The text of the view as an HTML parser reads it, one string per cell or paragraph."""

    def __init__(self):
        super().__init__()
        self.cells, self.tags = [], []

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        if tag in ("td", "p"):
            self.cells.append("")

    def handle_data(self, data):
        if self.cells:
            self.cells[-1] += data


def cells(view):
    parser = Cells()
    parser.feed(view)
    return parser


def test_view_holds_fields_body_and_notes_in_place():
    doc = pstf.read(DOCUMENTS["notes"] + DOCUMENTS["line ends in a field"])
    got = cells(doc._repr_html_()).cells
    for f in doc.fields:
        assert f.text in got and str(f.offset) in got
    for p in doc.paragraphs:
        assert p in got
    for n in doc.notes:
        assert n.message in got and str(n.offset) in got and n.kind in got
    assert "first\nsecond\nthird" in got  # the line ends stay


def test_every_character_is_escaped():
    for name in ("markup and script", "invisible characters"):
        doc = pstf.read(DOCUMENTS[name])
        parsed = cells(doc._repr_html_())
        assert set(parsed.tags) <= {"div", "p", "b", "i", "table", "colgroup", "col", "thead",
                                    "tbody", "tr", "th", "td", "span"}
        for f in doc.fields:
            shown = f.text.replace("\u202e", "\\u202e")
            assert shown in parsed.cells, name
    view = pstf.read(DOCUMENTS["invisible characters"])._repr_html_()
    assert "\u202e" not in view and "\u200b" not in view and "\x07" not in view
    assert "\\u202e" in view and "\\u200b" in view and "\\x07" in view


def test_path_that_is_not_utf8_is_shown_by_its_bytes():
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, os.fsdecode(b"caf\xe9.pstf"))
        with open(path, "wb") as f:
            f.write(DOCUMENTS["line ends in a field"])
        view = pstf.read(path)._repr_html_()
    assert "caf\\xe9.pstf" in view


def test_large_document_is_shown_in_part_and_says_so():
    doc = pstf.read(field(b"MAIL_SUBJECT", b"z" * 50000) + DOCUMENTS["many fields"] * 3)
    view = doc._repr_html_()
    assert "401 more fields not shown: doc.fields has them all" in view
    assert "30000 more bytes" in view
    assert len(view) < 500_000


@pytest.fixture(scope="module")
def rendered():
    browser = chromium.find()
    if browser is None:
        pytest.skip("no Chromium: install Debian's chromium (scripts/deps.sh) or set PSTF_CHROMIUM")
    return chromium.render(browser, views(), width=800)


def test_browser_runs_nothing_of_the_document(rendered):
    assert rendered["ran"] == []
    view = next(v for v in rendered["views"] if v["name"] == "markup and script")
    assert {"script", "img", "svg", "style", "a"}.isdisjoint(view["elements"])
    for text in ("<script>window.ran.push('script')</script>", "<img src=x onerror=",
                 "</td></tr></table><script>", "<svg onload=", "<style>*{display:none}</style>"):
        assert text in view["text"]


def test_browser_fits_the_view_to_the_page(rendered):
    assert rendered["scrollWidth"] <= rendered["clientWidth"] <= 800, rendered["scrollWidth"]
    assert [v["name"] for v in rendered["views"] if v["overflows"]] == []


def test_browser_shows_line_ends_and_notes(rendered):
    shown = {v["name"]: v["text"] for v in rendered["views"]}
    assert "first\nsecond\nthird" in shown["line ends in a field"]
    doc = pstf.read(DOCUMENTS["notes"])
    for n in doc.notes:
        assert n.message in shown["notes"]
    assert "\\u202e" in shown["invisible characters"]
