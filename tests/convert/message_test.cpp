// What a document's fields become in a message, and how the output calls make the document.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "convert/message_writer.h"
#include "convert/table_rows.h"
#include "mail_support.h"

namespace pstf::convert {
namespace {

using test::HeaderValue;
using test::Lines;

// The header fields of a message by name, each value as a reader gets it, in order.
std::vector<std::pair<std::string, std::string>> Headers(const std::string& message) {
  std::vector<std::pair<std::string, std::string>> headers;
  // Adding 2 keeps the line end of the last header field and drops the empty line and the body.
  // The message must contain an empty line; there is no handling for one without it.
  const std::string block = message.substr(0, message.find("\r\n\r\n") + 2);
  std::string field;
  for (const std::string& line : Lines(block, "\r\n")) {
    // A line that starts with a space continues the field before it. The line end is put back so
    // that HeaderValue can split the field again and unfold it by its own rules.
    if (!line.empty() && line[0] == ' ') {
      field += "\r\n" + line;
      continue;
    }
    // A field is complete only when the next one starts, so each new name flushes the one before;
    // on the first line there is nothing to flush yet.
    if (!field.empty()) {
      headers.emplace_back(field.substr(0, field.find(':')), HeaderValue(field, "\r\n"));
    }
    field = line;
  }
  // No further line follows the last field, so it is flushed here; without this the last header
  // would be lost.
  if (!field.empty())
    headers.emplace_back(field.substr(0, field.find(':')), HeaderValue(field, "\r\n"));
  return headers;
}

// Gives the value of a header that occurs exactly once, and "(none)" otherwise. A header that
// occurs twice also fails the test here, so an expected "(none)" can't hide a duplicate.
std::string Only(const std::vector<std::pair<std::string, std::string>>& headers,
                 const std::string& name) {
  std::string value;
  int count = 0;
  for (const auto& [n, v] : headers) {
    // The comma operator puts both the assignment and the count under the if.
    if (n == name) value = v, ++count;
  }
  EXPECT_LE(count, 1) << name << " occurs " << count << " times";
  return count == 1 ? value : "(none)";
}

struct MappingCase {
  const char* what;
  std::vector<MailField> fields;
  // Only the headers listed here are compared; others in the message go unnoticed, so a header
  // that must be absent has to be listed as "(none)".
  std::map<std::string, std::string> expected;  // header -> value; "(none)" for absent
};

TEST(WriteMessage, MapsFieldTypesToHeaders) {
  const MappingCase cases[] = {
      {"addresses as they stand",
       {{"MAIL_FROM", "Zoë Lindqvist <zoe@h.example>"},
        {"MAIL_TO", "a@h.example; B <b@h.example>"},
        {"MAIL_CC", "c@h.example"},
        {"MAIL_BCC", "d@h.example"}},
       {{"From", "Zoë Lindqvist <zoe@h.example>"},
        {"To", "a@h.example, B <b@h.example>"},
        {"Cc", "c@h.example"},
        {"Bcc", "d@h.example"},
        {"X-MAIL_FROM", "(none)"},
        {"X-MAIL_TO", "(none)"}}},
      {"two To fields make one list",
       {{"MAIL_TO", "a@h.example"}, {"MAIL_TO", "b@h.example"}},
       {{"To", "a@h.example, b@h.example"}}},
      {"two From fields make one list; a second Subject is kept as an X- header",
       {{"MAIL_FROM", "a@h.example"},
        {"MAIL_FROM", "b@h.example"},
        {"MAIL_SUBJECT", "one"},
        {"MAIL_SUBJECT", "two"}},
       {{"From", "a@h.example, b@h.example"},
        {"X-MAIL_FROM", "(none)"},
        {"Subject", "one"},
        {"X-MAIL_SUBJECT", "two"}}},
      {"text that is no address is a name, and stays text",
       {{"MAIL_TO", "a@h.example\nBcc: victim@example.org"}, {"MAIL_CC", "<<nobody>>"}},
       {{"To", "a@h.example, \"Bcc: victim@example.org\" :;"},
        {"Bcc", "(none)"},
        {"Cc", "\"<<nobody>>\" :;"},
        {"X-MAIL_TO", "a@h.example\nBcc: victim@example.org"},
        {"X-MAIL_CC", "<<nobody>>"}}},
      {"Date from the client's submit time first, kept as text too",
       {{"MAIL_CREATION_TIME", "2026-10-05 08:12:03 +0200"},
        {"MAIL_SUBMIT_TIME", "2026-10-05 08:41:15 +0200"},
        {"MAIL_CLIENT_SUBMIT_TIME", "2026-10-05 08:41:12 +0200"}},
       {{"Date", "Mon, 05 Oct 2026 08:41:12 +0200"},
        {"X-MAIL_CLIENT_SUBMIT_TIME", "2026-10-05 08:41:12 +0200"},
        {"X-MAIL_CREATION_TIME", "2026-10-05 08:12:03 +0200"}}},
      {"a time that does not read as one gives no Date",
       {{"MAIL_SUBMIT_TIME", "last Tuesday"}, {"MAIL_CREATION_TIME", "2026-10-05 08:12:03 +0200"}},
       {{"Date", "Mon, 05 Oct 2026 08:12:03 +0200"}, {"X-MAIL_SUBMIT_TIME", "last Tuesday"}}},
      {"no time at all, no Date",
       {{"MAIL_REPLY_TIME", "2026-10-09 17:00:00 +0200"}},
       {{"Date", "(none)"}, {"X-MAIL_REPLY_TIME", "2026-10-09 17:00:00 +0200"}}},
      {"values that map",
       {{"MAIL_IMPORTANCE", "2"}, {"MAIL_PRIORITY", "-1"}, {"MAIL_SENSITIVITY", "3"}},
       {{"Importance", "high"},
        {"Priority", "non-urgent"},
        {"Sensitivity", "Company-Confidential"},
        {"X-MAIL_IMPORTANCE", "2"}}},
      {"values that do not",
       {{"MAIL_IMPORTANCE", "7"}, {"MAIL_PRIORITY", "asap"}, {"MAIL_SENSITIVITY", "0"}},
       {{"Importance", "(none)"},
        {"Priority", "(none)"},
        {"Sensitivity", "(none)"},
        {"X-MAIL_PRIORITY", "asap"}}},
      {"Sender from the sender's name and address",
       {{"MAIL_FROM", "f@h.example"},
        {"MAIL_SENDER_NAME", "Office"},
        {"MAIL_SENDER_EMAIL_ADDRESS", "office@h.example"}},
       {{"Sender", "Office <office@h.example>"}, {"X-MAIL_SENDER_NAME", "Office"}}},
      {"no Sender that repeats From",
       {{"MAIL_FROM", "F <f@h.example>"}, {"MAIL_SENDER_EMAIL_ADDRESS", "F@h.example"}},
       {{"Sender", "(none)"}}},
      {"a message id in its own form only",
       {{"MAIL_INTERNET_MESSAGE_ID", "<1.2@h.example>"}},
       {{"Message-ID", "<1.2@h.example>"}, {"X-MAIL_INTERNET_MESSAGE_ID", "(none)"}}},
      {"a message id not in that form",
       {{"MAIL_INTERNET_MESSAGE_ID", "1.2 at h"}},
       {{"Message-ID", "(none)"}, {"X-MAIL_INTERNET_MESSAGE_ID", "1.2 at h"}}},
      {"other types under their own names",
       {{"MAIL_INTERNET_ARTICLE_NUMBER ", "30117"}, {"MAIL_MESSAGE_CLASS", "IPM.Note"}},
       {{"X-MAIL_INTERNET_ARTICLE_NUMBER", "30117"}, {"X-MAIL_MESSAGE_CLASS", "IPM.Note"}}},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.what);
    MailDocument doc;
    doc.fields = c.fields;
    // A default FieldChoice takes all fields, which is why the X- headers can be expected without
    // naming any column.
    const Message m = WriteMessage(doc, FieldChoice{}, "\r\n");
    const auto headers = Headers(m.text);
    for (const auto& [name, value] : c.expected) EXPECT_EQ(Only(headers, name), value) << name;
    EXPECT_EQ(Only(headers, "Content-Type"), "text/plain; charset=utf-8");
  }
}

// The number after each text is the field's offset in the document, which a note carries to say
// where its cause stands.
TEST(WriteMessage, NotesWhatTheHeadersDoNotCarryAsWritten) {
  MailDocument doc;
  doc.fields = {{"MAIL_FROM", "Jane Doe", 0},
                {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "j.doe@example.org", 40},
                {"MAIL_TO", "Roe, Richard; Lee Kim <kim@example.org>", 120},
                {"MAIL_CC", "/O=ORG/CN=JDOE", 200},
                {"MAIL_SUBMIT_TIME", "last Tuesday", 90},
                {"MAIL_INTERNET_MESSAGE_ID", "1.2 at h", 300},
                {"MAIL_IMPORTANCE", "7", 310},
                {"MAIL_SUBJECT", "one", 320},
                {"MAIL_SUBJECT", "two", 330}};
  const Message m = WriteMessage(doc, FieldChoice{}, "\r\n");
  std::vector<std::pair<int64_t, std::string>> got;
  for (const ConversionNote& n : m.notes) got.emplace_back(n.offset, n.message);
  // Notes come in order of offset, not in the order the fields were added: the time at 90 is added
  // after the fields at 120 and 200, yet its note comes first. One comparison thus checks offsets,
  // wording, order and that there are no extra notes.
  const std::vector<std::pair<int64_t, std::string>> expected = {
      {90, "MAIL_SUBMIT_TIME: \"last Tuesday\" does not read as a time: no Date from it"},
      {120, "MAIL_TO: \"Roe, Richard\" has no address: written as a name"},
      {200, "MAIL_CC: \"/O=ORG/CN=JDOE\" is no internet address: written as a name"},
      {300,
       "MAIL_INTERNET_MESSAGE_ID: \"1.2 at h\" is not in the form <left@right>: no "
       "Message-ID"},
      {310, "MAIL_IMPORTANCE: \"7\" is none of the values Importance takes: no Importance"},
      {330, "MAIL_SUBJECT: a second subject: in X-MAIL_SUBJECT alone"},
  };
  EXPECT_EQ(got, expected);
  // The name of MAIL_FROM took the represented sender's address: no note, and its text stays.
  const auto headers = Headers(m.text);
  EXPECT_EQ(Only(headers, "From"), "Jane Doe <j.doe@example.org>");
  EXPECT_EQ(Only(headers, "X-MAIL_FROM"), "Jane Doe");
  // A name without an address is written as an empty group, the name followed by ":;", which is
  // valid address syntax. "Roe, Richard" needs its quotes because a bare comma would split it into
  // two entries; the semicolon in the field is what separates the recipients.
  EXPECT_EQ(Only(headers, "To"), "\"Roe, Richard\" :;, Lee Kim <kim@example.org>");
}

// With two names in From, the one represented address is given to neither. Each name becomes an
// empty group and is noted at the offset of its own field, 0 and 20.
TEST(WriteMessage, TwoNamesInFromTakeNoAddressAndAreNoted) {
  MailDocument doc;
  doc.fields = {{"MAIL_FROM", "Jane Doe", 0},
                {"MAIL_FROM", "Richard Roe", 20},
                {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", "j.doe@example.org", 40}};
  const Message m = WriteMessage(doc, FieldChoice{}, "\r\n");
  EXPECT_EQ(Only(Headers(m.text), "From"), "Jane Doe :;, Richard Roe :;");
  // Asserted rather than expected, since the lines below index into the notes.
  ASSERT_EQ(m.notes.size(), 2u);
  EXPECT_EQ(m.notes[0].offset, 0);
  EXPECT_EQ(m.notes[1].offset, 20);
}

TEST(WriteMessage, ChosenFieldsOnly) {
  MailDocument doc;
  doc.fields = {{"MAIL_FROM", "f@h.example"}, {"MAIL_SUBJECT", "s"}, {"MAIL_SIZE", "1"}};
  doc.body = "text\n";
  FieldChoice choice;
  choice.everything = false;
  // Columns are named by field type; the body counts as one more column, named "body", and is left
  // out until it is added below.
  choice.columns = {"MAIL_SUBJECT"};
  const Message m = WriteMessage(doc, choice, "\r\n");
  const auto headers = Headers(m.text);
  EXPECT_EQ(Only(headers, "Subject"), "s");
  // From is written even when MAIL_FROM isn't chosen, as an empty group with a fixed name, so
  // neither the sender nor a missing header shows.
  EXPECT_EQ(Only(headers, "From"), "unknown-sender:;");
  EXPECT_EQ(Only(headers, "X-MAIL_SIZE"), "(none)");
  // Adding 4 steps over the empty line that ends the headers, leaving just the body.
  EXPECT_EQ(m.text.substr(m.text.find("\r\n\r\n") + 4), "");
  choice.columns.push_back("body");
  const Message withBody = WriteMessage(doc, choice, "\r\n");
  // The body's line feed comes out as the line end passed to WriteMessage.
  EXPECT_EQ(withBody.text.substr(withBody.text.find("\r\n\r\n") + 4), "text\r\n");
}

TEST(WriteMessage, EnvelopeFromTheFirstAddressAndDate) {
  MailDocument doc;
  doc.fields = {{"MAIL_FROM", "Just A Name"}, {"MAIL_SUBMIT_TIME", "2026-06-02 19:04:51 +0300"}};
  Message m = WriteMessage(doc, FieldChoice{}, "\n");
  // A From with a name but no address has nothing to offer as envelope sender, so the fallback is
  // used.
  EXPECT_EQ(m.envelopeSender, "MAILER-DAEMON");
  // The envelope date is in UTC: 19:04:51 at +0300 becomes 16:04:51. A day below 10 is padded with
  // a space, hence the two spaces before the 2.
  EXPECT_EQ(m.envelopeDate, "Tue Jun  2 16:04:51 2026");
  // This replaces the whole list, so the submit time is gone as well and the envelope date falls
  // back to the start of the Unix epoch.
  doc.fields = {{"MAIL_FROM", "a@h.example, b@h.example"}};
  m = WriteMessage(doc, FieldChoice{}, "\n");
  EXPECT_EQ(m.envelopeSender, "a@h.example");
  EXPECT_EQ(m.envelopeDate, "Thu Jan  1 00:00:00 1970");
}

// Feeds one field to the collector as the output calls would: begin, text, end. With end false the
// field stays open, and what follows belongs to it until something else closes it.
void Field(MailCollector& m, std::string_view type, std::string_view text, bool end = true) {
  m.FieldBegin({0, 0x100, 0x200, type, 0});
  m.Text(text);
  if (end) m.FieldEnd({0, 0, true});
}

TEST(MailCollector, FieldsApartFromTheBody) {
  MailCollector m;
  Field(m, "MAIL_SUBJECT", "Hi");
  m.Break(0);
  m.BodyParagraphEnd(0);
  Field(m, "MAIL_TO", "a@x.example");
  m.Break(0);
  m.BodyParagraphEnd(0);
  m.Break(0);
  m.BodyParagraphEnd(0);
  m.Text("Zoë ");
  m.Text("😀");
  m.Break(0);
  m.BodyParagraphEnd(0);
  m.Break(0);
  m.BodyParagraphEnd(0);
  m.Text("after ");
  // The field is still open at the Break, so the line end and "lines" go into the field's text,
  // and Finish closes it. The body nevertheless ends in a line feed after "after ", although no
  // Break reached it there.
  Field(m, "MAIL_SUBJECT", "two", false);  // a line end inside, no end mark
  m.Break(0);
  m.Text("lines");
  const MailDocument doc = m.Finish();
  ASSERT_EQ(doc.fields.size(), 3u);
  EXPECT_EQ(doc.fields[0].type, "MAIL_SUBJECT");
  EXPECT_EQ(doc.fields[0].text, "Hi");
  EXPECT_EQ(doc.fields[1].type, "MAIL_TO");
  EXPECT_EQ(doc.fields[2].text, "two\nlines");
  // The field lines and the empty line after them are layout; the empty line between
  // paragraphs is the text's own.
  EXPECT_EQ(doc.body, "Zoë 😀\n\nafter \n");
}

TEST(MailCollector, CodesTheTableDoesNotHoldStillNameTheField) {
  MailCollector m;
  // With an empty type, the name is built from the begin and end codes in upper-case hexadecimal.
  // The field has neither text nor an end mark, and Finish still returns it.
  m.FieldBegin({0, 0x1366A, 0x1366B, {}, 0});
  const MailDocument doc = m.Finish();
  ASSERT_EQ(doc.fields.size(), 1u);
  EXPECT_EQ(doc.fields[0].type, "UNKNOWN_1366A_1366B");
}

TEST(TableRow, JoinsRepeatedTypesAndKeepsColumnOrder) {
  MailDocument doc;
  doc.fields = {{"MAIL_TO", "a@x"}, {"MAIL_SUBJECT", "s"}, {"MAIL_TO", "b@x"}};
  doc.body = "b\n";
  FieldChoice columns;
  columns.everything = false;
  columns.columns = {"body", "MAIL_TO", "MAIL_CC"};
  // The file column comes first without being asked for, so three chosen columns give four cells.
  EXPECT_EQ(TableHeader(columns), "file,body,MAIL_TO,MAIL_CC\r\n");
  // The cells follow the order of the columns, not of the fields. The two MAIL_TO texts share one
  // cell, joined by a line feed, and MAIL_CC, which the document lacks, leaves an empty cell so
  // that later columns would stay in place.
  EXPECT_EQ(TableRow("d.pstf", doc, columns),
            (std::vector<std::string>{"d.pstf", "b\n", "a@x\nb@x", ""}));
}

TEST(TableRow, DateFromTheTimeFieldsAsTheMessageTakesIt) {
  MailDocument doc;
  doc.fields = {{"MAIL_CLIENT_SUBMIT_TIME", "soon", 10},
                {"MAIL_CREATION_TIME", "2026-10-05 08:12:03", 20},
                {"MAIL_SUBMIT_TIME", "2026-10-05 08:41:15 +0200", 30}};
  FieldChoice columns;
  columns.everything = false;
  columns.columns = {"date", "MAIL_SUBJECT"};
  // "soon" can't be read, so the next type in rank is tried: the submit time, 08:41:15, wins over
  // the creation time although it stands later in the document.
  EXPECT_EQ(TableRow("d.pstf", doc, columns),
            (std::vector<std::string>{"d.pstf", "2026-10-05T08:41:15+02:00", ""}));
  const SpooledMail mail(doc);
  const ConversionNotes notes = TableRowNotes(mail, columns);
  // Only the time that was tried and failed is noted, the one at offset 10; the creation time was
  // never needed.
  ASSERT_EQ(notes.kept().size(), 1u);
  EXPECT_EQ(notes.kept()[0].offset, 10);
  // A time without a zone has no offset; no time, no cell; no date column, no notes.
  doc.fields = {{"MAIL_CREATION_TIME", "2026-10-05 08:12:03"}};
  EXPECT_EQ(TableRow("d.pstf", doc, columns)[1], "2026-10-05T08:12:03");
  // A seconds value of 60 isn't accepted as a time, so with no other time field the date cell is
  // empty.
  doc.fields = {{"MAIL_SUBMIT_TIME", "2026-06-02 12:00:60 +0000"}};
  EXPECT_EQ(TableRow("d.pstf", doc, columns)[1], "");
  // The same unreadable time gives no note once its raw text is the column, because no date is
  // derived from it.
  columns.columns = {"MAIL_SUBMIT_TIME"};
  EXPECT_EQ(TableRowNotes(SpooledMail(doc), columns).count(), 0u);
}

}  // namespace
}  // namespace pstf::convert
