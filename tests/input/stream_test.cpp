// The stream entry points: open, tell, seek and close, with and without a reader.
#include <cstring>

#include "input/input_fixture.h"
#include "support/raw_instance.h"

namespace {

using tq::test::InputTest;
using tq::test::Lines;

const tq::host::FilterExports& Exports() { return tq::test::LoadedFilter().exports(); }

bool operator==(const PstfSaveData& a, const PstfSaveData& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr PstfSaveData kGarbage{9, 8, 0xFFFE, 3, 77};
constexpr PstfSaveData kFresh{0, 0, 1, 0, 0};

// Open resets the save data, seeks the host's file to 0 once, writes STREAM_CODE into bytes 4..7
// of the open record and no other byte of it, and keeps the file id's low 16 bits.
TEST_F(InputTest, OpenResetsSeeksToZeroAndMarksTheOpenRecord) {
  inst_->SetData(kGarbage);
  tq::testkit::FaultyFile file("abc");
  file.recording = true;
  uint8_t record[16];
  std::memset(record, 0xAB, sizeof record);
  EXPECT_EQ(Exports().VwStreamOpen(file.file(), 0xABCD1234, nullptr, record, inst_->proc()), 0);

  EXPECT_TRUE(inst_->GetData() == kFresh);
  ASSERT_EQ(file.calls.size(), 1u);
  EXPECT_EQ(tq::testkit::Describe(file.calls[0]), "Seek 0");
  const uint8_t marked[8] = {0xAB, 0xAB, 0xAB, 0xAB, 0x00, 0x00, 0xB0, 0x14};
  EXPECT_EQ(std::memcmp(record, marked, 8), 0);
  for (int i = 8; i < 16; ++i) EXPECT_EQ(record[i], 0xAB) << "byte " << i;
  EXPECT_EQ(tq::test::DataOf(inst_->proc()).fileId, 0x1234);
  Exports().VwStreamClose(nullptr, inst_->proc());
}

// A second open without a close starts over on the new file (and gives up the old reader).
TEST_F(InputTest, OpenAgainStartsOverOnTheNewFile) {
  OpenOver("first\nline");
  rec_.breaks = tq::host::BreakScript::ByKind(1, 0);
  inst_->Read();
  tq::host::MemoryFile second("xy");
  EXPECT_EQ(inst_->Open(second.file()), 0);
  EXPECT_TRUE(inst_->GetData() == kFresh);
  rec_.calls.clear();
  inst_->Read();
  EXPECT_EQ(rec_.Text(), u"xy");
}

// Tell stores the reader's position in pos: 0 after open, the chunk's end after a stop, the
// file's length after the end of input.
TEST_F(InputTest, TellStoresTheReaderPosition) {
  OpenOver("AB\nCD");
  SetPos(99);
  EXPECT_EQ(inst_->Tell(), 0);
  EXPECT_EQ(Pos(), 0);

  rec_.breaks = tq::host::BreakScript::ByKind(1, 0);
  inst_->Read();
  SetPos(99);
  EXPECT_EQ(inst_->Tell(), 0);
  EXPECT_EQ(Pos(), 3);

  inst_->Read();
  SetPos(99);
  EXPECT_EQ(inst_->Tell(), 0);
  EXPECT_EQ(Pos(), 5);
}

struct SeekCase {
  int32_t pos;
  Lines hostCalls;
  std::u16string next;  // what the next read delivers
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const SeekCase& c, std::ostream* os) { *os << "pos " << c.pos; }

class Seek : public InputTest, public testing::WithParamInterface<SeekCase> {};

// After a stop at offset 3 of "AB\nCD" the buffer holds offsets 0 to 4: a seek into it calls no
// host routine; offset 5, just past it, and beyond go through the host's 32-bit Seek.
TEST_P(Seek, GoesThroughTheHostOnlyOutsideTheBuffer) {
  const SeekCase& c = GetParam();
  OpenOver("AB\nCD");
  rec_.breaks = tq::host::BreakScript::ByKind(1, 0);
  inst_->Read();
  Trace();
  SetPos(c.pos);
  EXPECT_EQ(inst_->Seek(), 0);
  EXPECT_EQ(Trace(), c.hostCalls);
  rec_.calls.clear();
  inst_->Read();
  EXPECT_EQ(rec_.Text(), c.next);
}

INSTANTIATE_TEST_SUITE_P(Positions, Seek,
                         testing::Values(SeekCase{0, {}, u"AB"}, SeekCase{4, {}, u"D"},
                                         SeekCase{5, {"Seek 5"}, u""},
                                         SeekCase{100, {"Seek 100"}, u""}),
                         [](const testing::TestParamInfo<SeekCase>& i) {
                           return "pos" + std::to_string(i.param.pos);
                         });

// A failed host Seek gives -1; the reader stays at the wanted position, and the next refill seeks
// there again before it reads.
TEST_F(InputTest, FailedSeekIsTriedAgainByTheNextRefill) {
  auto& file = OpenOver("hello");
  rec_.breaks = tq::host::BreakScript::Fixed(0);
  inst_->Read();
  Trace();
  file.faults.failSeekAt = file.seeks() + 1;
  file.faults.failureCount = 2;  // this seek and the one that begins the next read
  SetPos(1);
  EXPECT_EQ(inst_->Seek(), -1);
  EXPECT_EQ(Trace(), (Lines{"Seek 1 failed"}));

  rec_.calls.clear();
  inst_->Read();
  EXPECT_EQ(Trace(), (Lines{"Seek 1 failed", "Info 24 -> 0", "Tell64 -> 5", "Seek64 1",
                            "Read 2048 -> 4", "Info 24 -> 0", "Tell64 -> 5", "Read 2048 -> 0"}));
  EXPECT_EQ(rec_.Text(), u"ello");
}

// Without a reader (never opened, or closed): tell 1 with pos untouched, seek -1, close nothing,
// and a read is an empty document that leaves pos alone.
TEST_F(InputTest, WithoutAReaderEveryStreamEntryGivesItsDocumentedResult) {
  {
    SCOPED_TRACE("never opened");
    ExpectEntriesWithoutReader(42, 0x20002);
  }
  OpenOver("text");
  EXPECT_NE(tq::test::DataOf(inst_->proc()).reader, nullptr);
  inst_->Close();
  {
    SCOPED_TRACE("after close");
    ExpectEntriesWithoutReader(42, 0x20002);
  }
  EXPECT_EQ(Trace(), (Lines{"Seek 0"})) << "the closed reader left the host's file alone";
}

}  // namespace
