// The body's paragraphs, which every client that shows the body takes from the document layer:
// a break inside a field is a line end of the field's text and leaves the body's paragraph whole.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "tq/host/document.h"
#include "tq/host/stream_file.h"

namespace tq::host {
namespace {

// The body as json shows it (paragraphs with text, in order) and the fields' texts.
class Body final : public DocumentHandler {
 public:
  std::vector<std::string> paragraphs;
  std::vector<std::string> fields;
  size_t ends = 0;

  void FieldBegin(const FieldStart&) override {
    fields.emplace_back();
    inField_ = true;
  }
  void Text(std::string_view utf8) override { (inField_ ? fields.back() : paragraph_) += utf8; }
  void FieldEnd(const FieldStop&) override { inField_ = false; }
  void Break(int64_t) override {
    if (inField_) fields.back() += '\n';
  }
  void BodyParagraphEnd(int64_t) override {
    ++ends;
    if (!paragraph_.empty()) paragraphs.push_back(paragraph_);
    paragraph_.clear();
  }

 private:
  bool inField_ = false;
  std::string paragraph_;
};

struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> paragraphs;
  std::vector<std::string> fields;
  size_t ends;  // paragraphs of the body, empty ones included
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

const std::vector<Case> kCases = {
    {"a line end inside a field leaves the paragraph around it whole",
     "before <begin_tag type=\"MAIL_SUBJECT\">line one\nline two<end_tag> after\n",
     {"before  after"},
     {"line one\nline two"},
     2},
    {"line ends and </p> outside fields end paragraphs", "a\nb</p>c", {"a", "b", "c"}, {}, 3},
    // The filter breaks at the CR and at the LF; the text had one line end there.
    {"a CR LF ends one paragraph", "a\r\nb\r\n\r\nc\r\n", {"a", "b", "c"}, {}, 5},
    {"a CR alone and an LF alone end one each", "a\rb\n\rc\n\nd", {"a", "b", "c", "d"}, {}, 6},
    {"a CR LF after </p> ends one more", "<p>a</p>\r\n<p>b</p>\r\n", {"a", "b"}, {}, 5},
    {"a CR inside a field and the LF after it",
     "<begin_tag type=\"MAIL_TO\">a\r<end_tag>\nb",
     {"b"},
     {"a\n"},
     2},
    {"the break of a </p> inside a field is the field's",
     "<begin_tag type=\"MAIL_TO\">a</p>b<end_tag>c\nd",
     {"c", "d"},
     {"a\nb"},
     2},
    {"a field left open takes every break after it",
     "x <begin_tag type=\"MAIL_TO\">a\r\nb\n",
     {"x "},
     {"a\n\nb\n"},
     1},
    {"paragraphs of fields alone have no body text",
     "<begin_tag type=\"MAIL_TO\">a<end_tag>\n<begin_tag type=\"MAIL_CC\">b<end_tag>\n\nbody\n",
     {"body"},
     {"a", "b"},
     5},
    {"the text of a type that is not known is body text",
     "a<begin_tag type=\"NOPE\">b\nc<end_tag>d",
     {"ab", "cd"},
     {},
     2},
    {"a field begun in a field: the breaks of both are theirs",
     "<begin_tag type=\"MAIL_TO\">a\n<begin_tag type=\"MAIL_CC\">b\n<end_tag>c",
     {"c"},
     {"a\n", "b\n"},
     1},
    {"an empty document is one empty paragraph", "", {}, {}, 1},
};

class BodyParagraphs : public testing::TestWithParam<Case> {};

// The same paragraphs whether notes are looked for or not (the layer's two ways through the
// calls) and whether each read stops at a break.
TEST_P(BodyParagraphs, OneRuleOnEveryPath) {
  const Case& c = GetParam();
  DocumentOptions noNotes, chunked;
  noNotes.notes = false;
  chunked.chunked = true;
  for (const DocumentOptions& options : {DocumentOptions{}, noNotes, chunked}) {
    auto file = StreamFile::FromBytes(c.input);
    Body body;
    ASSERT_TRUE(StreamDocument(test::LoadedFilter(), *file, body, options).ok);
    EXPECT_EQ(body.paragraphs, c.paragraphs) << "notes " << options.notes;
    EXPECT_EQ(body.fields, c.fields);
    EXPECT_EQ(body.ends, c.ends);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BodyParagraphs, testing::ValuesIn(kCases));

}  // namespace
}  // namespace tq::host
