// The converters' writers on text that breaks naive ones: line ends, colons and encoded-word
// look-alikes in headers, long and non-ASCII lines in bodies, quotes and line ends in tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/body_encoding.h"
#include "convert/csv_writer.h"
#include "convert/mail_address.h"
#include "convert/mail_date.h"
#include "convert/mail_header.h"
#include "convert/mbox_writer.h"
#include "mail_support.h"

namespace pstf::convert {
namespace {

using test::DecodeQuotedPrintable;
using test::HeaderValue;
using test::Lines;

// Each case is one text for an unstructured header, and its label also becomes the name of the
// test instance.
struct HeaderCase {
  // Must stay distinct once every character other than a letter or digit is turned into "_",
  // because GoogleTest refuses two instances with one name.
  const char* what;
  // A std::string and not a C string, so that the NUL case keeps the byte after its zero.
  std::string text;
};

// By name: GoogleTest would otherwise dump the record's bytes, padding included.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.what; }

class UnstructuredHeader : public testing::TestWithParam<HeaderCase> {};

// Whatever the text, the header is one field whose continuation lines begin with white space,
// whose lines stay within the limits, and which a reader decodes back to the text exactly.
TEST_P(UnstructuredHeader, IsOneFieldThatReadsBackExactly) {
  const std::string& text = GetParam().text;
  HeaderWriter h("\r\n");
  h.Unstructured("X-MAIL_SUBJECT", text);
  const std::string& block = h.block();
  // Stops the test here on a shorter block: size() - 2 would wrap round below and substr would
  // throw.
  ASSERT_GE(block.size(), 2u);
  EXPECT_EQ(block.substr(block.size() - 2), "\r\n");
  const std::vector<std::string> lines = Lines(block, "\r\n");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("X-MAIL_SUBJECT:", 0), 0u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 78u) << "line " << i << ": " << lines[i];
    // A CR or LF still present after the split stands outside a CR LF pair, and some readers would
    // take it as a line end.
    EXPECT_EQ(lines[i].find_first_of("\r\n"), std::string::npos);
    // Bytes of non-ASCII characters fail whether char is signed (they are negative) or unsigned
    // (they are 0x80 and up). Tabs fail too, so the tab case has to come out encoded.
    for (const char c : lines[i]) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
    if (i > 0) {
      // An empty line fails here as well, since index 0 of an empty string reads as a NUL. Such a
      // line would end the whole header section.
      EXPECT_EQ(lines[i][0], ' ') << "line " << i << " starts a new field";
    }
  }
  // The comparison is exact, so spaces at the ends, doubled spaces, line ends and the NUL must all
  // survive folding and encoding.
  EXPECT_EQ(HeaderValue(block, "\r\n"), text);
}

INSTANTIATE_TEST_SUITE_P(
    TrickyText, UnstructuredHeader,
    testing::Values(
        HeaderCase{"plain", "Quarterly figures & plans"}, HeaderCase{"empty", ""},
        HeaderCase{"line feed then a header", "Hi\nBcc: victim@example.org"},
        HeaderCase{"CR LF then a header", "Hi\r\nBcc: victim@example.org\r\n"},
        HeaderCase{"a lone CR", "Hi\rX-Evil: 1"}, HeaderCase{"colons", "Re: Fwd: a: b:"},
        HeaderCase{"many words ending in colons",
                   [] {
                     std::string s;
                     // Forty times four characters plus "end" is 163, so this has to fold although
                     // every word but the last looks like a field name.
                     for (int i = 0; i < 40; ++i) s += "Re: ";
                     return s + "end";
                   }()},
        HeaderCase{"encoded-word look-alike", "=?utf-8?q?=41?= stays as written"},
        HeaderCase{"broken look-alike", "=?utf-8?b?not base64"},
        HeaderCase{"non-ASCII",
                   "Κράτηση #AC-48817 επιβεβαιώθηκε / ご予約確認 — Πειραιάς → Σαντορίνη"},
        HeaderCase{"four-byte characters", "emoji 😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀"},
        HeaderCase{"leading, trailing and double spaces", "  two  spaces "},
        HeaderCase{"a tab", "a\tb"}, HeaderCase{"a word longer than a line", std::string(200, 'x')},
        HeaderCase{"many short words",
                   [] {
                     std::string s;
                     for (int i = 0; i < 60; ++i) s += "word" + std::to_string(i) + " ";
                     // Drops the space after the last word, leaving 409 characters, so that this
                     // case is about folding and not about trailing space.
                     s.pop_back();
                     return s;
                   }()},
        HeaderCase{"a NUL", std::string("a\0b", 3)}),
    [](const testing::TestParamInfo<HeaderCase>& param) {
      std::string name;
      // GoogleTest takes only letters, digits and underscores in these names: "a NUL" becomes
      // "a_NUL".
      for (const char c : std::string(param.param.what)) name += std::isalnum(c) ? c : '_';
      return name;
    });

TEST(EncodedWords, NeverSplitACharacter) {
  // 40 three-byte characters: 120 bytes, 360 encoded characters, several words.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "€";
  for (const std::string& word : EncodedWords(text)) {
    // The opening "=?utf-8?q?" takes 10 characters and the closing "?=" takes 2, which leaves 63
    // of the 75: room for seven euro signs at nine characters each.
    EXPECT_LE(word.size(), 75u);
    // Each word holds whole characters: "=E2=82=AC" repeated.
    const std::string payload = word.substr(10, word.size() - 12);
    EXPECT_EQ(payload.size() % 9, 0u) << word;
  }
}

TEST(HeaderName, KeepsOnlyWhatAFieldNameMayHold) {
  EXPECT_EQ(HeaderName("X-MAIL_INTERNET_ARTICLE_NUMBER "), "X-MAIL_INTERNET_ARTICLE_NUMBER");
  // The colon, the line feed and the space are dropped with nothing put in their place. A colon
  // left in would end the name early, and a line feed would begin another field.
  EXPECT_EQ(HeaderName("X-A:B\nC D"), "X-ABCD");
}

TEST(AddressHeader, WritesNamesInTheFormTheyNeed) {
  struct Case {
    Mailbox box;
    const char* expected;
  } const cases[] = {
      {{"Jane Doe", "j@x.example"}, "To: Jane Doe <j@x.example>\r\n"},
      {{"", "j@x.example"}, "To: j@x.example\r\n"},
      {{"Doe, Jane", "j@x.example"}, "To: \"Doe, Jane\" <j@x.example>\r\n"},
      {{"a \"b\" \\c", "j@x.example"}, "To: \"a \\\"b\\\" \\\\c\" <j@x.example>\r\n"},
      {{"Zoë", "z@x.example"}, "To: =?utf-8?q?Zo=C3=AB?= <z@x.example>\r\n"},
      {{"=?utf-8?q?x?=", "z@x.example"},
       "To: =?utf-8?q?=3D=3Futf-8=3Fq=3Fx=3F=3D?= <z@x.example>\r\n"},
      {{"Zoë Müller", ""}, "To: =?utf-8?q?Zo=C3=AB_M=C3=BCller?= :;\r\n"},
      {{"Team", ""}, "To: Team :;\r\n"},
      {{"", ""}, "To: \"\" :;\r\n"},
  };
  for (const Case& c : cases) {
    HeaderWriter h("\r\n");
    h.Addresses("To", {c.box});
    EXPECT_EQ(h.block(), c.expected);
  }
  HeaderWriter h("\n");
  std::vector<Mailbox> many;
  for (int i = 0; i < 8; ++i)
    many.push_back({"Person " + std::to_string(i), "p" + std::to_string(i) + "@x.example"});
  h.Addresses("Cc", many);
  const std::vector<std::string> lines = Lines(h.block(), "\n");
  EXPECT_GT(lines.size(), 1u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), 78u);
    if (i > 0) {
      EXPECT_EQ(lines[i][0], ' ');
    }
  }
}

TEST(MessageId, OnlyTheBracketedForm) {
  EXPECT_TRUE(IsMessageId("<20261005064112.7F3A2@harrowgate-logistics.example>"));
  // In turn: no brackets, no closing bracket, a space inside, nothing before the @, a valid
  // identifier with another header line after it, and empty text. The fifth shows that the whole
  // text must match, not just its beginning.
  for (const char* bad : {"20261005@h.example", "<a@b.example", "<a b@c.example>", "<@b.example>",
                          "<a@b.example>\r\nBcc: v@example.org", ""}) {
    EXPECT_FALSE(IsMessageId(bad)) << bad;
  }
}

TEST(MailTime, ReadsClearFormsAndNothingElse) {
  struct Case {
    const char* text;
    const char* date;       // nullptr: no time
    const char* separator;  // in UTC
  } const cases[] = {
      {"2026-06-02 19:04:51 +0300", "Tue, 02 Jun 2026 19:04:51 +0300", "Tue Jun  2 16:04:51 2026"},
      {"2026-10-05T08:41:12Z", "Mon, 05 Oct 2026 08:41:12 +0000", "Mon Oct  5 08:41:12 2026"},
      {"2026-01-01 01:30 +05:30", "Thu, 01 Jan 2026 01:30:00 +0530", "Wed Dec 31 20:00:00 2025"},
      {"2024-02-29 23:59:59.250 -0800", "Thu, 29 Feb 2024 23:59:59 -0800",
       "Fri Mar  1 07:59:59 2024"},
      {"2026-06-02 19:04:51", "Tue, 02 Jun 2026 19:04:51 -0000", "Tue Jun  2 19:04:51 2026"},
      {"Mon, 5 Oct 2026 08:41:17 +0200", "Mon, 05 Oct 2026 08:41:17 +0200",
       "Mon Oct  5 06:41:17 2026"},
      {"5 Oct 2026 08:41 GMT", "Mon, 05 Oct 2026 08:41:00 +0000", "Mon Oct  5 08:41:00 2026"},
      {"2023-02-29 10:00:00 +0000", nullptr, nullptr},
      // No second 60, not even where a leap second could fall: see mail_date.cpp.
      {"2026-06-02 12:00:60 +0000", nullptr, nullptr},
      {"2016-12-31 23:59:60 +0000", nullptr, nullptr},
      {"Sat, 31 Dec 2016 23:59:60 +0000", nullptr, nullptr},
      {"2026-06-02 12:00:59 +0000", "Tue, 02 Jun 2026 12:00:59 +0000", "Tue Jun  2 12:00:59 2026"},
      {"2026-13-01 10:00:00 +0000", nullptr, nullptr},
      {"2026-06-02 24:00:00 +0000", nullptr, nullptr},
      {"2026-06-02 19:04:51 +0300 trailing", nullptr, nullptr},
      {"2026-06-02", nullptr, nullptr},
      {"yesterday", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"5 Oct 2026 08:41:17", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = ParseMailTime(c.text);
    if (!c.date) {
      EXPECT_FALSE(t.has_value());
      continue;
    }
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(FormatMessageDate(*t), c.date);
    EXPECT_EQ(FormatSeparatorDate(*t), c.separator);
  }
}

struct BodyCase {
  const char* what;
  std::string body;
  // The expected transfer encoding, which also picks the checks and the decoder used below.
  const char* encoding;
};

TEST(EncodeBody, KeepsLinesShortAndTheTextIntact) {
  // "7bit" is expected where the text can go out as it stands. The soft-break cases are sized to
  // tempt a bad split: 75 letters and the "=" fill a line of 76, so breaking there would put the
  // dot first on the next line.
  const BodyCase cases[] = {
      {"plain short lines", "Hello all,\nThe figures are attached.\n", "7bit"},
      {"empty", "", "7bit"},
      {"non-ASCII", "Αγαπητή κυρία Σατό, 佐藤様\n", "quoted-printable"},
      {"a long line", std::string(300, 'a') + "\n", "quoted-printable"},
      {"a long line of escapes",
       [] {
         std::string s;
         // The euro sign takes three escapes and "=" takes one, 12 characters a round, so this
         // single line is 1200 characters once encoded.
         for (int i = 0; i < 100; ++i) s += "€=";
         return s + "\n";
       }(),
       "quoted-printable"},
      {"From at a line start", "Hi\nFrom here on\n", "quoted-printable"},
      {"From after a soft break", std::string(74, 'a') + "From x\n", "quoted-printable"},
      {"quoted From lines", "a\n>From x\n>>From y\n", "quoted-printable"},
      {"a dot after a soft break", std::string(75, 'a') + ".x\n", "quoted-printable"},
      {"a dot line", "a\n.\nb\n", "quoted-printable"},
      {"trailing white space", "é  \nend\t\n", "quoted-printable"},
      {"a CR in the text", "a\rb\n", "quoted-printable"},
  };
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.what);
    const EncodedBody e = EncodeBody(c.body, "\r\n");
    EXPECT_STREQ(e.transferEncoding, c.encoding);
    for (const std::string& line : Lines(e.text, "\r\n")) {
      // The limit counts the "=" of a soft break but not the line end.
      EXPECT_LE(line.size(), 76u) << line;
      // Skips any run of ">", since mboxrd quoting applies to ">>From " as it does to "From ". An
      // empty line or one of nothing but ">" gives npos, which must be tested first because
      // compare would throw on it.
      const size_t marks = line.find_first_not_of('>');
      EXPECT_FALSE(marks != std::string::npos && line.compare(marks, 5, "From ") == 0)
          << "an mbox writer would quote " << line;
      if (std::string_view(c.encoding) == "quoted-printable") {
        // Mail systems may strip white space at a line's end, so it has to be escaped or followed
        // by a soft break. The empty test comes first because back() needs a character.
        EXPECT_TRUE(line.empty() || (line.back() != ' ' && line.back() != '\t')) << line;
        // SMTP gives a dot at the start of a line a meaning of its own, so one there must be
        // escaped.
        EXPECT_NE(line.rfind(".", 0), 0u) << line;
        for (const char ch : line) EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << int(ch);
      }
    }
    const std::string back = std::string_view(c.encoding) == "7bit"
                                 ? [&] {
                                     std::string s;
                                     // Puts a line feed after each line, which suits the 7bit
                                     // bodies here: each is empty or ends in a line end.
                                     for (const std::string& l : Lines(e.text, "\r\n")) s += l + "\n";
                                     return s;
                                   }()
                                 : DecodeQuotedPrintable(e.text, "\r\n");
    EXPECT_EQ(back, c.body);
  }
}

TEST(Mbox, QuotesFromLinesTheMboxrdWay) {
  std::string out;
  AppendMboxMessage(out, "a@x.example", "Tue Jun  2 16:04:51 2026",
                    "Subject: s\n\nFrom me\n>From you\n>>From them\nFromage\n From x\n");
  // Each line of ">" marks followed by "From " gains one more mark, so a reader that removes one
  // gets the text back. "Fromage" lacks the space and " From x" starts with one, so both stay. The
  // extra line feed makes the blank line that ends a message.
  EXPECT_EQ(out,
            "From a@x.example Tue Jun  2 16:04:51 2026\n"
            "Subject: s\n\n>From me\n>>From you\n>>>From them\nFromage\n From x\n\n");
}

TEST(Csv, QuotesWhatNeedsQuoting) {
  struct Case {
    std::vector<std::string> cells;
    const char* row;
  } const cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"", ""}, ",\r\n"},
      {{"x,y"}, "\"x,y\"\r\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", "cr\r"}, "\"two\nlines\",\"cr\r\"\r\n"},
      {{" padded "}, "\" padded \"\r\n"},
      {{"Zoë Müller"}, "Zoë Müller\r\n"},
  };
  for (const Case& c : cases) {
    // A fresh string for each row, because the writer appends to what it is given.
    std::string out;
    AppendCsvRow(out, c.cells);
    EXPECT_EQ(out, c.row);
  }
}

}  // namespace
}  // namespace pstf::convert
