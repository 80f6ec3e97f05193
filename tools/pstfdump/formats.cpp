/*
 * Keeps the output formats in one constant table and finds a row either by its enum value or by
 * its command-line name. Lookup by value indexes the table directly, which is sound only because a
 * compile-time check ties the order of the rows to the order of the enum. Lookup by name scans the
 * rows and can fail. Both hand out rows of the static table, so the results stay valid for the
 * whole run.
 */
#include "formats.h"

#include <iterator>

namespace pstfdump {

namespace {

constexpr FormatRow kFormats[] = {
    {Format::Text, "text", ".txt",
     "the document as UTF-8: a line end per paragraph break, each field as `[TYPE: text]`; `\\`, "
     "`[` and `]` in the document are written `\\\\`, `\\[` and `\\]`, control characters as "
     "`\\xHH` and bidirectional controls as `\\uHHHH`; lines the tool adds begin with `\"\\ \"`: "
     "a file's name, notes (`\"\\ OFFSET: ...\"`, after the line they concern), reads with "
     "`--chunked`"},
    {Format::Json, "json", ".json",
     "one object per file: file, fields (number, type, codes, byte offset, text), body "
     "paragraphs, bytes, counts and notes; where the document has a transport header block, the "
     "ids of eml's Message-ID, In-Reply-To and References last"},
    {Format::Jsonl, "jsonl", ".jsonl", "the same objects, one per line"},
    {Format::Events, "events", ".events.jsonl",
     "one JSON line per output call, with its arguments and user words, and one per "
     "VwStreamRead with its result and the save data after it: the trace to compare a host "
     "against"},
    {Format::Eml, "eml", ".eml",
     "each document as one mail message: address fields as From, Sender, To, Cc, Bcc, the "
     "subject, Thread-Topic, Date from the submit or creation time, Message-ID, In-Reply-To and "
     "References (the ids of the transport header block), Importance, Priority, Sensitivity; "
     "every other field as an X- header named after its type; the text as a text/plain body"},
    {Format::Mbox, "mbox", ".mbox",
     "the same messages in one mbox stream (mboxrd: \"From \" lines quoted)"},
    {Format::Csv, "csv", ".csv",
     "a header row, then a row per document: file, then the `--fields` (default MAIL_FROM, "
     "MAIL_TO, MAIL_CC, MAIL_SUBJECT, MAIL_SUBMIT_TIME, date, MAIL_INTERNET_MESSAGE_ID, body); a "
     "type that occurs more than once has its texts joined by a line feed; `date` is the time "
     "eml's Date gives, as 2026-06-02T19:04:51+03:00; `message_id`, `in_reply_to` and "
     "`references`, on request, the ids of eml's Message-ID, In-Reply-To and References, a "
     "space apart"},
    // A Maildir names its messages itself: its -o DIR is the Maildir, not a folder of outputs.
    {Format::Maildir, "maildir", "",
     "the same messages as eml with line feeds, one file each in the Maildir `-o` *DIR* "
     "(*DIR*`/new`, written in *DIR*`/tmp` first)"},
};

// In the order of the enum, so that a format's row is found by its value.
constexpr bool InEnumOrder() {
  for (size_t i = 0; i < std::size(kFormats); ++i) {
    if (static_cast<size_t>(kFormats[i].format) != i) return false;
  }
  // The loop alone would accept a table that stops early, so the count is checked as well: Maildir
  // has the value 7, which asks for 8 rows. The last enumerator is named here, so a format added
  // after Maildir must take its place in this line.
  return std::size(kFormats) == static_cast<size_t>(Format::Maildir) + 1;
}
static_assert(InEnumOrder(), "the format table lists each format once, in enum order");

}  // namespace

std::span<const FormatRow> FormatTable() { return kFormats; }

// The match is exact, case included; null tells the caller that no format has this name.
const FormatRow* FindFormat(std::string_view name) {
  for (const FormatRow& f : kFormats) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

// There is no bounds check: `format` must be one of the enumerators, for which the assertion above
// guarantees a row.
const FormatRow& FormatOf(Format format) { return kFormats[static_cast<size_t>(format)]; }

}  // namespace pstfdump
