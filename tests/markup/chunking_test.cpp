// A document gives the same calls however it is cut: into reads by the break routine's answers,
// and into buffers by the host's read-buffer option, also where characters and tags straddle the
// end of a buffer.
#include <string>
#include <vector>

#include "markup/markup_support.h"
#include "tq/testkit/call_filter.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/standin_switches.h"

namespace tq::test {
namespace {

using host::BreakScript;
using host::Document;
using host::OutputCall;
using host::ReadOptions;
using testkit::WithoutReadStarts;

// Fields, paragraphs, entities, characters of two to four bytes, CR LF, and a NUL and a tab, which
// give nothing: a NUL at a buffer's end is not taken for the end of the buffered bytes.
constexpr char kUnitBytes[] =
    "<p>Caf\xC3\xA9 &lt;&amp;&gt;\0\t</p>\r\n"
    "<begin_tag type=\"MAIL_SUBJECT\">\xE2\x82\xAC"
    "5 \xE4\xB8\xAD&quot;<end_tag>\n"
    "<begin_tag id='1' type='MAIL_TO'>a&apos;b\xF0\x9F\x98\x80!<end_tag></p>";
const std::string kUnit(kUnitBytes, sizeof kUnitBytes - 1);

// What one unit gives when it is the n-th (from 0) in a row of units.
Lines UnitOutput(uint32_t n) {
  return Cat({Chars("Caf"),
              Char(0xE9),
              Chars(" "),
              Char(0x3C),
              Char(0x26),
              Char(0x3E),
              Para(),
              Para(),
              Para(),
              Begin(0x1366D, 2 * n, 0x1366D),
              Char(0x20AC),
              Chars("5 "),
              Char(0x4E2D),
              Char(0x22),
              FieldEnd(2 * n),
              Para(),
              Begin(0x1366A, 2 * n + 1, 0x1366A),
              Chars("a'b!"),
              FieldEnd(2 * n + 1),
              Para()});
}

std::string Units(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s += kUnit;
  return s;
}

class Chunking : public ::testing::Test {
 protected:
  // Reads `bytes` with a buffer of `kb` kilobytes (0: the option unavailable, the default
  // buffer), checking that the filter took that buffer size.
  Document Read(const std::string& bytes, uint32_t kb, BreakScript breaks,
                std::vector<testkit::FileCall>* fileCalls = nullptr) {
    if (kb == 0) {
      readBuffer_.Clear();
    } else {
      readBuffer_.Set(kb);
    }
    testkit::FaultyFile file(bytes);
    file.recording = true;
    ReadOptions options;
    options.breaks = std::move(breaks);
    Document doc = host::ReadDocument(LoadedFilter(), file.file(), options);
    EXPECT_TRUE(doc.ok) << doc.error;
    const uint32_t capacity = kb == 0 ? DEFAULT_READ_BUFFER : kb * 1024;
    for (const auto& call : file.calls) {
      if (call.op == testkit::FileOp::Read) {
        EXPECT_EQ(call.arg, capacity) << "buffer of " << kb << " KB";
        break;
      }
    }
    if (fileCalls != nullptr) *fileCalls = file.calls;
    return doc;
  }

  testkit::ReadBufferOption readBuffer_;
};

TEST_F(Chunking, TheMixedDocumentGivesItsCalls) {
  const Document doc = Read(Units(2), 64, BreakScript::Fixed(0));
  EXPECT_EQ(MarkupLines(doc.calls), Cat({UnitOutput(0), UnitOutput(1), End()}));
  EXPECT_EQ(doc.chunks.size(), 1u);
}

// A break answer of 1 at every break, the read resumed each time, at each buffer size.
TEST_F(Chunking, StoppingAtEveryBreakChangesNothing) {
  const std::string bytes = Units(900);  // about 124 KB: many buffers at each size
  const Document whole = Read(bytes, 64, BreakScript::Fixed(0));
  ASSERT_EQ(whole.chunks.size(), 1u);
  Lines expected;
  for (uint32_t n = 0; n < 900; ++n) {
    const Lines unit = UnitOutput(n);
    expected.insert(expected.end(), unit.begin(), unit.end());
  }
  expected.push_back(End()[0]);
  EXPECT_EQ(MarkupLines(whole.calls), expected);

  for (uint32_t kb : {1u, 2u, 64u, 0u}) {
    EXPECT_EQ(WithoutReadStarts(Read(bytes, kb, BreakScript::Fixed(0)).calls),
              WithoutReadStarts(whole.calls))
        << kb << " KB";
    const Document stopped = Read(bytes, kb, BreakScript::ByKind(1, 0));
    // One read per paragraph break (five in a unit), and one more for the end.
    EXPECT_EQ(stopped.chunks.size(), 900u * 5 + 1) << kb << " KB";
    EXPECT_EQ(WithoutReadStarts(stopped.calls), WithoutReadStarts(whole.calls))
        << kb << " KB, a stop at every break";
    // Stops with 11 and with a value whose high bits are set, mixed with breaks that go on.
    const Document mixed =
        Read(bytes, kb, BreakScript::With([](int32_t kind, uint64_t i) {
               return kind == BREAK_END ? 0 : (i % 3 == 0 ? 11 : i % 3 == 1 ? 0x20001 : 0x30000);
             }));
    EXPECT_EQ(WithoutReadStarts(mixed.calls), WithoutReadStarts(whole.calls))
        << kb << " KB, mixed answers";
  }
}

// Every element of the unit placed across the end of the first buffer: a run of plain
// characters in front of it moves the unit byte by byte over the boundary.
TEST_F(Chunking, ElementsStraddlingTheEndOfABuffer) {
  for (uint32_t kb : {1u, 2u}) {
    const size_t boundary = kb * 1024;
    size_t returnsThroughTheHost = 0;
    for (size_t shift = 1; shift <= kUnit.size(); ++shift) {
      const std::string lead(boundary - shift, 'x');
      const std::string bytes = lead + kUnit + kUnit;
      const Lines expected = Cat({Chars(lead), UnitOutput(0), UnitOutput(1), End()});
      std::vector<testkit::FileCall> fileCalls;
      EXPECT_EQ(MarkupLines(Read(bytes, kb, BreakScript::Fixed(0), &fileCalls).calls), expected)
          << kb << " KB, unit begins " << shift << " bytes before the boundary";
      // In one uninterrupted read the only seek after the open is a begin_tag's return to the
      // end of its name, when the name ended with the buffer.
      for (const auto& call : fileCalls) {
        if (call.op == testkit::FileOp::Seek && call.arg == static_cast<int64_t>(boundary)) {
          ++returnsThroughTheHost;
        }
      }
      EXPECT_EQ(MarkupLines(Read(bytes, kb, BreakScript::ByKind(1, 0)).calls), expected)
          << kb << " KB, unit begins " << shift << " bytes before the boundary, stop at breaks";
    }
    // The two begin_tags of the unit each end their name with the buffer once.
    EXPECT_EQ(returnsThroughTheHost, 2u) << kb << " KB";
  }
}

}  // namespace
}  // namespace tq::test
