// The reading of a message's own header block for its ids: the forms of its lines, and the same
// ids and notes whatever parts the block arrives in (the tool's json gives it as the document's
// text calls come, the spool in blocks).
#include "convert/transport_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pstf::convert {
namespace {

// Reads a message's header block for its Message-ID, In-Reply-To and References, and checks that
// the way the block is cut up makes no difference. The rows fix the ids and the reasons noted when
// the block is read at once. The second test then takes that reading as the measure for
// TransportHeaderReader, fed the same text in parts of growing size and closed with End.
struct Row {
  const char* what;
  std::string block;  // as the field's text: each byte of a CR LF a line end, a tab nothing
  std::vector<std::string> inReplyTo;
  std::vector<std::string> references;
  const char* messageId = "";           // empty: none
  std::vector<std::string> notes = {};  // their whys, in order
};

// Leaves out the text each note quotes; that is compared only in the test of the parts.
std::vector<std::string> Whys(const ThreadIds& ids) {
  std::vector<std::string> whys;
  for (const ThreadNote& n : ids.notes) whys.push_back(n.why);
  return whys;
}

const Row kRows[] = {
    {.what = "names in any case, blanks before the colon",
     .block = "in-reply-to : <a@h.example>\nMESSAGE-ID:<m@h.example>",
     .inReplyTo = {"<a@h.example>"},
     .references = {},
     .messageId = "<m@h.example>"},
    {.what = "a longer name that begins with one of them is another header",
     .block = "In-Reply-To-Original: <a@h.example>\nX-References: <b@h.example>",
     .inReplyTo = {},
     .references = {}},
    {.what = "a line folded with a tab, which the document drops, goes on with its header",
     .block = "References: <a@h.example>\n\n<b@h.example>\n\nReceived: by h\n\n<c@h.example>",
     .inReplyTo = {},
     .references = {"<a@h.example>", "<b@h.example>"}},
    {.what = "a line that is no header before any header is passed over",
     .block = "From someone Mon Oct  5 08:00:00 2026\n<x@h.example>\nReferences: <a@h.example>",
     .inReplyTo = {},
     .references = {"<a@h.example>"}},
    {.what = "ids in a comment are no ids; comments nest",
     .block = "In-Reply-To: (a (nested <x@h.example>) comment) <a@h.example>",
     .inReplyTo = {"<a@h.example>"},
     .references = {}},
    {.what = "a comment that does not close ends the reading of its line",
     .block = "References: <a@h.example> (open <b@h.example>",
     .inReplyTo = {},
     .references = {"<a@h.example>"},
     .notes = {"in References opens a comment or quotes that do not close: read no further"}},
    {.what = "a < that does not close is an id that does not read",
     .block = "References: <a@h.example> <b@h.example",
     .inReplyTo = {},
     .references = {"<a@h.example>"},
     .notes = {"in References is not in the form <left@right>: left out"}},
    {.what = "a Message-ID of two ids gives none",
     .block = "Message-ID: <a@h.example> <b@h.example>",
     .inReplyTo = {},
     .references = {},
     .notes = {"in Message-ID is not one id in the form <left@right>: no Message-ID"}},
    {.what = "line ends of any kind, CR alone too",
     .block = "In-Reply-To:\r <a@h.example>\r\nReferences: <b@h.example>",
     .inReplyTo = {"<a@h.example>"},
     .references = {"<b@h.example>"}},
    {.what = "a blank block is read without a note",
     .block = " \n\n \n",
     .inReplyTo = {},
     .references = {}},
};

TEST(TransportHeaders, ReadsTheLinesOfTheBlock) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.what);
    const ThreadIds ids = ReadTransportHeaders(row.block);
    EXPECT_EQ(ids.inReplyTo, row.inReplyTo);
    EXPECT_EQ(ids.references, row.references);
    // No id reads as "", the default of a row that names none.
    EXPECT_EQ(ids.messageId.value_or(""), row.messageId);
    EXPECT_EQ(Whys(ids), row.notes);
  }
}

TEST(TransportHeaders, GivesTheSameInPartsOfAnySize) {
  const std::string blocks[] = {
      "Received: from mx\n\n\tby h\n\nMessage-ID: <m@h.example>\n\nIn-Reply-To:\n\n "
      "<p@h.example>\n\nReferences: <r@h.example>\n\n<p@h.example> (a comment)\n\n",
      "References: <a@h.example> <not one> (open",
      "Dear all, this holds no header at all, only <x@h.example> and text enough to be cut in "
      "its note.",
  };
  for (const std::string& block : blocks) {
    const ThreadIds whole = ReadTransportHeaders(block);
    // From single bytes up to one byte short of the whole, so that cuts fall inside header names,
    // ids, comments and pairs of line ends.
    for (size_t size = 1; size < block.size(); ++size) {
      SCOPED_TRACE(block.substr(0, 20) + "... in parts of " + std::to_string(size));
      // A new reader for each size, so nothing carries over from the last one.
      TransportHeaderReader reader;
      // substr shortens the last part to what is left: 10 bytes in parts of 4 go in as 4, 4 and 2.
      // Each part is a temporary gone after its call, so the reader has to copy what it still
      // needs.
      for (size_t at = 0; at < block.size(); at += size) reader.Feed(block.substr(at, size));
      const ThreadIds parts = reader.End();
      EXPECT_EQ(parts.messageId, whole.messageId);
      EXPECT_EQ(parts.inReplyTo, whole.inReplyTo);
      EXPECT_EQ(parts.references, whole.references);
      ASSERT_EQ(parts.notes.size(), whole.notes.size());
      for (size_t n = 0; n < parts.notes.size(); ++n) {
        // The quote too must not depend on the cuts, even where it is shortened, as for the block
        // without a header.
        EXPECT_EQ(parts.notes[n].quoted, whole.notes[n].quoted);
        EXPECT_EQ(parts.notes[n].why, whole.notes[n].why);
      }
    }
  }
}

}  // namespace
}  // namespace pstf::convert
