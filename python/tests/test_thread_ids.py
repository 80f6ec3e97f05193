"""The ids that thread a document's message: Document.in_reply_to and .references, to_dict() and
pstf.dask's columns, from the same reading of the transport header block as pstfdump's."""

import csv
import io
import subprocess

import pytest

import pstf
import pstf.dask

BLOCK = "MAIL_TRANSPORT_MESSAGE_HEADERS"

# (the block as the markup writes it, the In-Reply-To ids, the References ids)
BLOCKS = [
    pytest.param("In-Reply-To: &lt;p@h.example&gt;\r\nReferences: &lt;r@h.example&gt;\r\n"
                 "\t&lt;p@h.example&gt;\r\n", ["<p@h.example>"], ["<r@h.example>", "<p@h.example>"],
                 id="tab-folded-crlf"),
    pytest.param("References: &lt;r@h.example&gt; &lt;not one&gt;\nIn-Reply-To: p@h.example\n",
                 [], ["<r@h.example>"], id="malformed-lf"),
    pytest.param("From: Mallory &lt;m@evil.example&gt;\r\n", [], [], id="no-such-line"),
    pytest.param("not a header block", [], [], id="not-headers"),
]


def document(tmp_path, name, block):
    path = tmp_path / name
    fields = f'<begin_tag type="{BLOCK}">{block}<end_tag>\n' if block is not None else ""
    path.write_bytes(f'<begin_tag type="MAIL_SUBJECT">s<end_tag>\n{fields}'.encode())
    return path


@pytest.mark.parametrize("block, in_reply_to, references", BLOCKS)
def test_a_document_gives_the_ids_the_tool_gives(tmp_path, tool_json, block, in_reply_to,
                                                 references):
    path = document(tmp_path, "d.pstf", block)
    doc = pstf.read(path)
    assert (doc.in_reply_to, doc.references) == (in_reply_to, references)
    tool = tool_json(path)
    assert (tool["in_reply_to"], tool["references"]) == (in_reply_to, references)
    assert list(doc.to_dict())[-2:] == ["in_reply_to", "references"]
    assert doc.to_dict()["references"] == references


def test_a_document_without_a_block_has_no_ids(tmp_path):
    doc = pstf.read(document(tmp_path, "d.pstf", None))
    assert (doc.in_reply_to, doc.references) == ([], [])
    assert "in_reply_to" not in doc.to_dict() and "references" not in doc.to_dict()


def test_the_dataframe_has_the_csv_columns(tmp_path, pstfdump):
    pytest.importorskip("pandas")
    paths = [str(document(tmp_path, f"{n}.pstf", p.values[0])) for n, p in enumerate(BLOCKS)]
    paths.append(str(document(tmp_path, "none.pstf", None)))
    frame = pstf.dask.dataframe(paths, types=["MAIL_SUBJECT"]).compute(scheduler="sync")
    assert pstf.dask.columns(["MAIL_SUBJECT"])[-3:] == ["in_reply_to", "references",
                                                       "MAIL_SUBJECT"]
    out = subprocess.run([pstfdump, "--format", "csv", "-q", "--fields", "in_reply_to,references",
                          *paths], check=True, capture_output=True, text=True).stdout
    rows = list(csv.reader(io.StringIO(out, newline="")))[1:]
    cells = [[c or None for c in row[1:]] for row in rows]
    assert [list(r) for r in zip(frame["in_reply_to"], frame["references"])] == cells
