"""The ids that thread a document's message: Document.message_id, .in_reply_to and .references,
to_dict() and pstf.dask's columns, from the same reading of the transport header block and the
message id fields as pstfdump's."""

import csv
import email
import email.policy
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
    assert list(doc.to_dict())[-3:] == ["message_id", "in_reply_to", "references"]
    assert doc.to_dict()["references"] == references


def test_a_document_without_a_block_has_no_ids(tmp_path):
    doc = pstf.read(document(tmp_path, "d.pstf", None))
    assert (doc.message_id, doc.in_reply_to, doc.references) == (None, [], [])
    assert not {"message_id", "in_reply_to", "references"} & set(doc.to_dict())


ID_FIELD = "MAIL_INTERNET_MESSAGE_ID"

# (the message id fields, the block as the markup writes it or None, the id of the message's
# Message-ID or None)
MESSAGE_IDS = [
    pytest.param(["&lt;f@h.example&gt;"], None, "<f@h.example>", id="field-only"),
    pytest.param([], "Received: x\r\nMessage-ID: &lt;b@h.example&gt;\r\n", "<b@h.example>",
                 id="block-only"),
    pytest.param(["&lt;f@h.example&gt;"], "Message-ID: &lt;b@h.example&gt;\n", "<f@h.example>",
                 id="both"),
    pytest.param([], "In-Reply-To: &lt;p@h.example&gt;\n", None, id="neither"),
    pytest.param([], "Message-ID: &lt;b @h.example&gt;\n", None, id="malformed-in-block"),
    pytest.param(["1.2 at h"], "Message-ID: &lt;b@h.example&gt;\n", None,
                 id="malformed-field-beside-block"),
]


def id_document(tmp_path, name, ids, block):
    path = tmp_path / name
    fields = "".join(f'<begin_tag type="{ID_FIELD}">{i}<end_tag>\n' for i in ids)
    if block is not None:
        fields += f'<begin_tag type="{BLOCK}">{block}<end_tag>\n'
    path.write_bytes(f'<begin_tag type="MAIL_SUBJECT">s<end_tag>\n{fields}'.encode())
    return path


@pytest.mark.parametrize("ids, block, message_id", MESSAGE_IDS)
def test_message_id_is_the_tools(tmp_path, pstfdump, tool_json, ids, block, message_id):
    path = id_document(tmp_path, "d.pstf", ids, block)
    doc = pstf.read(path)
    assert doc.message_id == message_id
    eml = subprocess.run([pstfdump, "--format", "eml", "-q", str(path)], check=True,
                         capture_output=True).stdout
    got = email.message_from_bytes(eml, policy=email.policy.default).get("Message-ID")
    assert (None if got is None else str(got)) == message_id
    tool = tool_json(path)
    assert doc.to_dict().get("message_id", "absent") == tool.get("message_id", "absent")
    assert ("message_id" in tool) == (block is not None)


def test_the_dataframe_has_the_csv_columns(tmp_path, pstfdump):
    pytest.importorskip("pandas")
    paths = [str(document(tmp_path, f"{n}.pstf", p.values[0])) for n, p in enumerate(BLOCKS)]
    paths.append(str(document(tmp_path, "none.pstf", None)))
    paths += [str(id_document(tmp_path, f"id{n}.pstf", *p.values[:2]))
              for n, p in enumerate(MESSAGE_IDS)]
    frame = pstf.dask.dataframe(paths, types=["MAIL_SUBJECT"]).compute(scheduler="sync")
    assert pstf.dask.columns(["MAIL_SUBJECT"])[-4:] == ["message_id", "in_reply_to",
                                                       "references", "MAIL_SUBJECT"]
    out = subprocess.run([pstfdump, "--format", "csv", "-q", "--fields",
                          "message_id,in_reply_to,references", *paths],
                         check=True, capture_output=True, text=True).stdout
    rows = list(csv.reader(io.StringIO(out, newline="")))[1:]
    cells = [[c or None for c in row[1:]] for row in rows]
    assert [list(r) for r in zip(frame["message_id"], frame["in_reply_to"],
                                 frame["references"])] == cells
    assert frame["message_id"].tolist()[-len(MESSAGE_IDS):] == \
        [p.values[2] for p in MESSAGE_IDS]
