// What waits for its turn reads back the same whether it stayed in memory or went to the
// temporary file, at any point of the move, and the converters write the same bytes either way.
#include "convert/spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "convert/mail_document.h"
#include "convert/message_writer.h"
#include "convert/table_rows.h"

namespace pstf::convert {
namespace {

// Bounds at which text moves to the file: at once, after a few bytes, never.
constexpr size_t kBounds[] = {0, 5, 4096, Spool::kHeldInMemory, SIZE_MAX};

std::string Pattern(size_t n, size_t seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
  return s;
}

TEST(Spool, ReadsBackWhatWasAppendedAndOverwritten) {
  for (const size_t bound : kBounds) {
    SCOPED_TRACE(bound);
    Spool spool(bound);
    std::string expected;
    // Pieces of every size around the reader's window and the writer's block.
    for (const size_t n : {1, 3, 70000, 12, 65536, 200000, 7}) {
      const std::string piece = Pattern(n, expected.size());
      spool.Append(piece);
      expected += piece;
    }
    // A change to bytes long written and one to the last ones.
    spool.Overwrite(10, "EARLY");
    expected.replace(10, 5, "EARLY");
    spool.Overwrite(expected.size() - 4, "LATE");
    expected.replace(expected.size() - 4, 4, "LATE");
    ASSERT_TRUE(spool.Ready());
    EXPECT_EQ(spool.inFile(), bound < expected.size());
    SpoolReader reader(spool);
    EXPECT_EQ(reader.Copy(0, expected.size()), expected);
    // Out of order, across windows, and past the end.
    for (const uint64_t pos : {uint64_t{200000}, uint64_t{3}, uint64_t{65535}, uint64_t{65536},
                               uint64_t{expected.size() - 1}, uint64_t{70003}}) {
      EXPECT_EQ(reader.At(pos), static_cast<unsigned char>(expected[pos])) << pos;
    }
    EXPECT_EQ(reader.At(expected.size()), -1);
    EXPECT_EQ(reader.Copy(65530, 20), expected.substr(65530, 20));
    EXPECT_FALSE(reader.failed());
  }
}

// A document's events, as the document layer gives them.
void Feed(MailCollector& m) {
  const auto field = [&](std::string_view type, std::string_view text) {
    m.FieldBegin({0, 0x100, 0x200, type, 0});
    m.Text(text);
    m.FieldEnd({0, 0, true});
    m.Break(0);
    m.BodyParagraphEnd(0);
  };
  field("MAIL_FROM", "Zoë <z@h.example>");
  field("MAIL_TO", "a@h.example; B <b@h.example>");
  field("MAIL_SUBJECT", std::string(50000, 'w') + " ä " + Pattern(90000, 1));
  field("MAIL_TO", "c@h.example");
  field("MAIL_MESSAGE_CLASS", "IPM.Note");
  field("MAIL_CC", "not, an address <list");
  field("MAIL_SUBMIT_TIME", "2026-06-02 19:04:51 +0300");
  m.Break(0);
  m.BodyParagraphEnd(0);
  m.Text("From the start\n");
  for (int i = 0; i < 3000; ++i) {
    m.Text("line " + std::to_string(i) + " ä");
    m.Break(0);
    m.BodyParagraphEnd(0);
  }
  // A run of ">" across the reader's window, "From " after it.
  m.Text(std::string(70000, '>') + "From here");
  m.Break(0);
  m.BodyParagraphEnd(0);
  m.Break(0);
  m.BodyParagraphEnd(0);
  field("MAIL_TO", "d@h.example");
  m.Text(".dot " + Pattern(100000, 2));
}

struct Outputs {
  std::string eml, mbox, csv;
};

Outputs Convert(size_t bound) {
  MailCollector collector(bound);
  Feed(collector);
  const SpooledMail& mail = collector.End();
  EXPECT_FALSE(mail.failed());
  Outputs o;
  const FieldChoice everything;
  StringSink eml(o.eml);
  EXPECT_TRUE(MessageWriter(mail, everything, "\r\n").Write(eml));
  StringSink mbox(o.mbox);
  EXPECT_TRUE(WriteMboxMessage(mbox, mail, everything));
  FieldChoice columns = DefaultTableColumns();
  columns.columns.push_back("MAIL_MESSAGE_CLASS");
  StringSink csv(o.csv);
  EXPECT_TRUE(WriteTableRow(csv, "d.pstf", mail, columns));
  return o;
}

TEST(SpooledConversion, SameBytesWhereverTheTextWaits) {
  const Outputs inMemory = Convert(SIZE_MAX);
  ASSERT_GT(inMemory.eml.size(), 300000u);
  EXPECT_NE(inMemory.eml.find("\r\nTo: a@h.example, B <b@h.example>, c@h.example,"),
            std::string::npos);
  for (const size_t bound : kBounds) {
    SCOPED_TRACE(bound);
    const Outputs spooled = Convert(bound);
    EXPECT_TRUE(spooled.eml == inMemory.eml);
    EXPECT_TRUE(spooled.mbox == inMemory.mbox);
    EXPECT_TRUE(spooled.csv == inMemory.csv);
  }
}

// What a writer puts into a spool comes out of CopyTo whole, at every bound.
TEST(Spool, CopiesWhatAWriterPutInto) {
  for (const size_t bound : kBounds) {
    SCOPED_TRACE(bound);
    Spool spool(bound);
    std::string expected;
    {
      Writer into(spool);
      for (const size_t n : {1, 70000, 12, 65536, 200000}) {
        const std::string piece = Pattern(n, expected.size());
        into.out() += piece;
        into.Gathered();
        expected += piece;
      }
    }
    std::unique_ptr<FILE, int (*)(FILE*)> copy(std::tmpfile(), &std::fclose);
    {
      Writer out(fileno(copy.get()));
      bool partly = true;
      ASSERT_TRUE(spool.CopyTo(out, &partly));
      EXPECT_FALSE(partly);
    }
    std::string got(expected.size() + 1, '\0');
    EXPECT_EQ(pread(fileno(copy.get()), got.data(), got.size(), 0),
              static_cast<ssize_t>(expected.size()));
    got.resize(expected.size());
    EXPECT_TRUE(got == expected);
  }
}

// A spool that cannot make its file says why, fails the writer over it, and copies nothing.
TEST(Spool, ThatCannotMakeItsFileCopiesNothing) {
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  setenv("TMPDIR", "/nonexistent/pstf-spool-test", 1);
  Spool spool(16);
  Writer into(spool);
  into.out() = Pattern(100, 0);
  into.Flush();
  if (before) {
    setenv("TMPDIR", kept.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_TRUE(into.failed());
  EXPECT_FALSE(spool.Ready());
  EXPECT_EQ(spool.Failure(), "cannot write a temporary file: No such file or directory");
  std::unique_ptr<FILE, int (*)(FILE*)> copy(std::tmpfile(), &std::fclose);
  Writer out(fileno(copy.get()));
  EXPECT_FALSE(spool.CopyTo(out));
  out.Flush();
  EXPECT_EQ(lseek(fileno(copy.get()), 0, SEEK_END), 0);
}

}  // namespace
}  // namespace pstf::convert
