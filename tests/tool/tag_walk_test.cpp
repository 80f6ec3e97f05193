// Where a tag ends, as the document layer walks the bytes no call accounts for: it must agree
// with the filter byte for byte, or a call made after the tag is taken for one of the tag's own
// (a field that opened noted as not opened, a wrong offset). The filter's positions between
// calls are the judge: a call whose element the walk cannot find is counted as unplaced.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "document_trace.h"
#include "tq/host/document.h"
#include "tq/testkit/standin_switches.h"

namespace tq::host {
namespace {

// One input and the lines `Trace` must hold after reading it. `Trace` joins text calls that follow
// each other into one line, so the expected events don't depend on how the text is split among
// calls; a note between two pieces of text does keep them apart, as in the cut-off entity cases.
struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> events;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Case`. A failing case is then named by its description instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

std::string Repeated(char c, size_t n) { return std::string(n, c); }

// Offsets count bytes of the input as written. In the first case the start tag takes bytes 0 to 32
// and `hi` takes 33 and 34, so the field ends at 35. Had the walk taken the > after the & for the
// tag's end, it would place the tag's end at byte 15. The case with an embedded NUL passes the
// length 25 explicitly, since the string would otherwise stop at that NUL. When you edit an input,
// recount every offset after the change.
const std::vector<Case> kTagEnds = {
    {"a & just before > in a value: the > is the entity's letter",
     "<begin_tag x=\"&>\" type=\"MAIL_TO\">hi<end_tag>",
     {"begin 0 MAIL_TO @0", "text hi", "end 0 @35"}},
    {"&lt> takes the > as its third letter",
     "<begin_tag x=\"&lt>\" type=\"MAIL_TO\">hi<end_tag>",
     {"begin 0 MAIL_TO @0", "text hi", "end 0 @37"}},
    {"&g>> takes the first >, the second stays in the value",
     "<begin_tag x=\"&g>>\" type=\"MAIL_TO\">hi<end_tag>",
     {"begin 0 MAIL_TO @0", "text hi", "end 0 @37"}},
    {"&q\">x takes the quote that would close the value: no type attribute is read",
     "<begin_tag x=\"&q\">x\" type=\"MAIL_TO\">hi<end_tag>",
     {"note unknown-field-type @0", "text hi"}},
    {"spaces in an attribute name are dropped: t y p e names a type",
     "<begin_tag t y p e=\"NOPE\">v<end_tag>",
     {"note unknown-field-type @0", "text v"}},
    {"an attribute without a value runs into the next name",
     "<begin_tag foo type=\"MAIL_TO\">v<end_tag>",
     {"note unknown-field-type @0", "text v"}},
    {"a type value cut at its limit is compared up to its NUL",
     std::string("<begin_tag type=\"MAIL_TO\0", 25) + Repeated('x', 70) + "\">v<end_tag>",
     {"begin 0 MAIL_TO @0", "text v", "end 0 @98"}},
    {"past its limit a value takes no entity: its quote ends it",
     "<begin_tag x=\"" + Repeated('a', 64) + "&q\">v\">w",
     {"note unknown-field-type @0", "text v\">w"}},
    {"an attribute name at its limit takes the quote after it as its value's",
     "<begin_tag " + Repeated('a', 45) + "\"v\" type=\"MAIL_TO\">w<end_tag>",
     {"begin 0 MAIL_TO @0", "text w", "end 0 @76"}},
    {"a tag name at its limit, padded with NULs, is still begin_tag",
     "<begin_tag" + std::string(21, '\0') + "type=\"MAIL_TO\">v<end_tag>",
     {"begin 0 MAIL_TO @0", "text v", "end 0 @47"}},
    {"a begin_tag cut off by the end of the input",
     "<begin_tag type=\"NOPE\"",
     {"note unknown-field-type @0"}},
    {"a </p cut off by the end of the input still breaks", "a</p", {"text a", "break @1"}},
    {"a read stopped at that break goes on at the end of the input",
     "a</p q",
     {"text a", "break @1"}},
    {"entity letters cut off by the end of the input",
     "x&q",
     {"text x", "note not-an-entity @1", "text \""}},
    {"&am cut off by the end of the input", "x&am", {"text x", "note not-an-entity @1", "text &"}},
    {"&a cut off by the end of the input", "&a", {"note not-an-entity @0", "text '"}},
};

// An unknown tag runs from its < to the next >, whatever lies between, and gives one note at the
// <. In the stray < case the tag starts at 28 and takes in the whole `<end_tag>` up to byte 39.
// The line feed at 40 is then a break, and the field is still open when the input ends at 45.
// Likewise `<<p>` is one unknown tag at 12, not a < followed by a paragraph tag.
const std::vector<Case> kUnknownTags = {
    {"an address written without entities",
     "<begin_tag type=\"MAIL_FROM\">Jane <j.doe@example.org><end_tag>",
     {"begin 0 MAIL_FROM @0", "text Jane ", "note unknown-tag @33", "end 0 @52"}},
    {"a stray < swallows the end_tag after it",
     "<begin_tag type=\"MAIL_TO\">a < b<end_tag>\nrest",
     {"begin 0 MAIL_TO @0", "text a ", "note unknown-tag @28", "break @40", "text rest",
      "note field-left-open @0", "end 0 open @45"}},
    {"a < at the end of the input", "ab<", {"text ab", "note unknown-tag @2"}},
    {"names the tag table does not hold",
     "<P>a< p>b<>c<<p>d",
     {"note unknown-tag @0", "text a", "note unknown-tag @4", "text b", "note unknown-tag @9",
      "text c", "note unknown-tag @12", "text d"}},
    {"a name cut at its limit holds none",
     "<" + Repeated('n', 40) + ">x",
     {"note unknown-tag @0", "text x"}},
    {"the markup's own names in every form give none",
     "<p>a</p></begin_tag></end_tag><p/></p >b<end_tag foo=\"bar\">",
     {"text a", "break @4", "break @34", "text b", "note stray-field-end @40"}},
};

class TagEnd : public testing::TestWithParam<Case> {};

TEST_P(TagEnd, EventsAndNotes) {
  const Case& c = GetParam();
  EXPECT_EQ(Read(c.input).lines, c.events);
  // A read stopped at the break of a </p> ends inside the tag; the next goes on after it.
  DocumentOptions chunked;
  // The same events are expected here as from the single read, so stopping and resuming may
  // neither lose, repeat nor move one.
  chunked.chunked = true;
  EXPECT_EQ(Read(c.input, chunked).lines, c.events);
}

// Both tables run through the same test body; the first argument is what keeps the two sets of
// test names apart.
INSTANTIATE_TEST_SUITE_P(WhereTagsEnd, TagEnd, testing::ValuesIn(kTagEnds));
INSTANTIATE_TEST_SUITE_P(UnknownTags, TagEnd, testing::ValuesIn(kUnknownTags));

// The notes show what the user must look for: the bytes as written, never decoded, and safe on
// one line.
TEST(TagWalkNotes, ShowWhatIsWritten) {
  // Each input must give exactly one note, whose message is compared in full. Up to 40 bytes of an
  // unknown tag are quoted, and up to 80 of a field type, while the byte count covers the whole
  // tag: the second row quotes 40 bytes and reports 56. Quotes and control bytes come out escaped,
  // which keeps the message on one line.
  const struct {
    std::string input;
    std::string message;
  } rows[] = {
      {"<j.doe@example.org>",
       "\"<j.doe@example.org>\" is no tag of the markup: its 19 bytes are dropped"},
      {"a < b, then \"quoted\"\n\tand more text than is shown<end_tag>",
       "\"< b, then \\\"quoted\\\"\\x0A\\x09and more text than i\"... is no tag of the "
       "markup: its 56 bytes are dropped"},
      {"x <", "\"<\" is no tag of the markup: its 1 byte is dropped, to the end of the input"},
      {"<begin_tag t y p e=\"NO&quot;PE\">",
       "field type \"NO&quot;PE\" is not known to the filter: no field opens, its text reads as "
       "text outside fields"},
      {"<begin_tag type=\"" + Repeated('T', 100) + "\">",
       "field type \"" + Repeated('T', 80) +
           "...\" is not known to the filter: no field opens, its text reads as text outside "
           "fields"},
      {"&q", "\"&q\" is cut off by the end of the input: read as &quot;"},
  };
  for (const auto& row : rows) {
    const Trace t = Read(row.input);
    // This has to be a fatal check, because the next line indexes the first note.
    ASSERT_EQ(t.notes.size(), 1u) << row.input;
    EXPECT_EQ(t.notes[0].message, row.message) << row.input;
  }
}

// Without text output no text line appears, yet the note's offset still counts the two bytes of
// `ab` before the tag.
TEST(TagWalkNotes, TextOutputOffStillNotesUnknownTags) {
  DocumentOptions options;
  options.textOutput = false;
  const std::vector<std::string> want = {"note unknown-tag @2"};
  EXPECT_EQ(Read("ab<x>cd", options).lines, want);
}

// The walk looks names up in the table the filter reads, which a host may rewrite: the block is
// changed through the exported object and put back at the end.
class RewrittenTagTable : public testing::Test {
 protected:
  // The block belongs to the loaded filter that the other tests read through as well, so it is
  // copied whole before a test changes it. googletest runs `TearDown` after a failed assertion
  // too, so a failing test doesn't leave its names behind.
  void SetUp() override { std::memcpy(&saved_, block(), sizeof saved_); }
  void TearDown() override { std::memcpy(block(), &saved_, sizeof saved_); }
  static PstfInitBlock* block() { return test::LoadedFilter().exports().PSTFInit; }

 private:
  PstfInitBlock saved_;
};

TEST_F(RewrittenTagTable, NamesAreThoseOfTheTableAsItStands) {
  // This is a reference into the live block, not a copy, so the names written below are in force
  // for the `Read` that follows.
  PstfTagTable& table = block()->tagTables[0];
  std::strcpy(table.entries[0].name, "q");      // kind p
  std::strcpy(table.entries[1].name, "field");  // kind begin_tag
  // With the first name replaced, `<p>` at 0 is unknown while `</q>` at 4 breaks as `</p>` did.
  // `<field` at 8 is handled as a start tag, which its unknown type shows: the note is about the
  // type, not about the tag.
  const std::vector<std::string> want = {"note unknown-tag @0", "text a", "break @4",
                                         "note unknown-field-type @8", "text b"};
  EXPECT_EQ(Read("<p>a</q><field type=\"NOPE\">b").lines, want);
}

// Documents made of the pieces tags are made of, many of them: what the walk knows of tags
// against the filter's positions at every call. With a 1 KB buffer most documents have a tag
// across the buffer's end, which the filter reads byte by byte rather than from the buffer.
std::string Generated(std::mt19937_64& random) {
  // Repeated entries make a piece more likely, so that many tags open and close. The long runs
  // push names and values up to and past their limits, and some pieces are broken UTF-8: a lone
  // lead byte, a lone continuation byte, an encoded surrogate. The NUL is built by count, since a
  // plain literal holding one would give an empty string.
  static const std::vector<std::string> kPieces = {"<",
                                                   "<",
                                                   "<",
                                                   ">",
                                                   ">",
                                                   "\"",
                                                   "'",
                                                   "&",
                                                   "=",
                                                   " ",
                                                   "/",
                                                   "\n",
                                                   "\r",
                                                   "\t",
                                                   "a",
                                                   "p",
                                                   "P",
                                                   "x",
                                                   "begin_tag",
                                                   "begin_tag",
                                                   "end_tag",
                                                   "type",
                                                   "type=\"",
                                                   "t y p e",
                                                   "MAIL_TO",
                                                   "NOPE",
                                                   "&lt;",
                                                   "&q",
                                                   "&am",
                                                   "&g",
                                                   "&a",
                                                   "\xC3\xA9",
                                                   "\xC3",
                                                   "\xE2\x82\xAC",
                                                   "\xF0\x9F\x98\x80",
                                                   "\x80",
                                                   std::string(1, '\0'),
                                                   "\xED\xA0\x80",
                                                   "<begin_tag type=\"MAIL_TO\">",
                                                   "<end_tag>",
                                                   "</p>",
                                                   "<p>",
                                                   Repeated('a', 30),
                                                   Repeated('a', 45),
                                                   Repeated('a', 64),
                                                   Repeated('t', 200)};
  std::string doc;
  // Between 0 and 399 pieces, so the empty document is possible.
  const size_t pieces = random() % 400;
  for (size_t i = 0; i < pieces; ++i) doc += kPieces[random() % kPieces.size()];
  return doc;
}

struct Variant {
  const char* what;
  DocumentOptions options;
};

TEST(TagWalk, AgreesWithTheFilterOnGeneratedDocuments) {
  const tq::testkit::ReadBufferOption buffer(1);
  DocumentOptions chunked, textOff;
  chunked.chunked = true;
  textOff.textOutput = false;
  // The order matters: the plain read comes first because its lines become the reference for the
  // chunked one.
  const Variant variants[] = {
      {"one read", {}}, {"a read per chunk", chunked}, {"text off", textOff}};
  // The seed is fixed and the raw generator output is used without a distribution, so the same
  // documents come up on each run and a document number in a failure message can be reproduced.
  std::mt19937_64 random(20260214);
  for (int n = 0; n < 600; ++n) {
    const std::string doc = Generated(random);
    std::vector<std::string> first;
    for (const Variant& v : variants) {
      DocumentSummary summary;
      const Trace t = Read(doc, v.options, &summary);
      // `Read` already expects this, but without stopping. Here the test ends at the first
      // mismatch and prints the document that caused it.
      ASSERT_EQ(summary.unplaced, 0u)
          << v.what << " in document " << n << ": " << testing::PrintToString(doc);
      // Whatever a tag's call is, its offset is the tag's <.
      for (const std::string& line : t.lines) {
        // The offset follows " @" in the lines `Trace` writes. Text lines have none, as no piece
        // holds an @, and are skipped. Notes are skipped because theirs may point at something
        // other than a tag, such as an entity's &.
        const size_t at = line.find(" @");
        if (at == std::string::npos || line.rfind("note", 0) == 0) continue;
        const int64_t offset = std::stoll(line.substr(at + 2));
        // A field left open ends at the end of the input, where there is no byte to look at, so it
        // must be passed over before the bound is checked.
        if (line.rfind("end", 0) == 0 && line.find(" open ") != std::string::npos) continue;
        ASSERT_LT(offset, static_cast<int64_t>(doc.size())) << line;
        const char b = doc[static_cast<size_t>(offset)];
        // A break comes either from a `</p>`, at its <, or from a line end in the text.
        ASSERT_TRUE(b == '<' || (line.rfind("break", 0) == 0 && (b == '\n' || b == '\r')))
            << line << " in document " << n;
      }
      // Reads with text off lack the text lines and can't be compared with the others; for them
      // only the placement and offset checks above apply.
      if (v.options.textOutput && first.empty()) first = t.lines;
      if (v.options.textOutput) {
        EXPECT_EQ(t.lines, first) << v.what << " in document " << n;
      }
    }
  }
}

}  // namespace
}  // namespace tq::host
