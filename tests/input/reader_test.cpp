// The buffered reader as the host's file sees it: which of its routines are called, in what order
// and with what arguments.
#include "input/input_fixture.h"

namespace {

using tq::test::InputTest;
using tq::test::Letters;
using tq::test::Lines;

struct RefillCase {
  const char* name;
  bool infoNo;       // Info answers non-zero
  bool no64;         // Seek64 and Tell64 both absent
  bool nullSeek64;   // only Seek64 absent (Info still answers 0)
  bool nullTell64;   // only Tell64 absent
  int64_t tellSkew;  // the host's tell routine lies by this much
  bool wide;         // refills use Tell64 and Seek64
};

class Refills : public InputTest, public testing::WithParamInterface<RefillCase> {};

// 5000 bytes through a 2048-byte buffer: per refill one Info, one tell and one Read, with a seek
// only when the tell disagrees with where the buffer ends. The reader's own seeks (at open and at
// the start of the read) are always the 32-bit Seek.
TEST_P(Refills, MakeInfoTellReadAndSeekOnlyWhenTheHostIsElsewhere) {
  const RefillCase& c = GetParam();
  auto file = std::make_unique<tq::host::MemoryFile>(Letters(5000));
  file->faults.infoNonZero = c.infoNo;
  file->faults.no64 = c.no64;
  file->faults.tellSkew = c.tellSkew;
  HostFile* record = file->file();
  if (c.nullSeek64) record->Seek64 = nullptr;
  if (c.nullTell64) record->Tell64 = nullptr;
  file->recording = true;
  file_ = std::move(file);
  ASSERT_EQ(inst_->Open(record), 0);
  EXPECT_EQ(Trace(), (Lines{"Seek 0"}));

  rec_.breaks = tq::host::BreakScript::Fixed(0);
  inst_->Read();
  EXPECT_EQ(rec_.Text().size(), 5000u);

  const std::string info = c.infoNo || c.no64 ? "Info 24 -> 1" : "Info 24 -> 0";
  const std::string tell = c.wide ? "Tell64 -> " : "Tell -> ";
  const std::string seek = c.wide ? "Seek64 " : "Seek ";
  Lines want{"Seek 0"};
  const std::pair<int, int> refills[] = {{0, 2048}, {2048, 2048}, {4096, 904}, {5000, 0}};
  for (auto [start, got] : refills) {
    want.push_back(info);
    want.push_back(tell + std::to_string(start + c.tellSkew));
    if (c.tellSkew != 0) want.push_back(seek + std::to_string(start));
    want.push_back("Read 2048 -> " + std::to_string(got));
  }
  EXPECT_EQ(Trace(), want);
  EXPECT_EQ(Pos(), 5000);
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, Refills,
    testing::Values(RefillCase{"wide", false, false, false, false, 0, true},
                    RefillCase{"info_no", true, false, false, false, 0, false},
                    RefillCase{"no64", false, true, false, false, 0, false},
                    RefillCase{"no_seek64", false, false, true, false, 0, false},
                    RefillCase{"no_tell64", false, false, false, true, 0, false},
                    RefillCase{"wide_lying_tell", false, false, false, false, 7, true},
                    RefillCase{"narrow_lying_tell", false, true, false, false, 7, false}),
    [](const testing::TestParamInfo<RefillCase>& i) { return std::string(i.param.name); });

// A read that begins, or stops and resumes, inside the buffer calls no host routine.
TEST_F(InputTest, ResumingInsideTheBufferCallsNoHostRoutine) {
  OpenOver("A\nB\nC");
  Trace();
  rec_.breaks = tq::host::BreakScript::ByKind(1, 0);
  EXPECT_EQ(inst_->Read(), 1);
  EXPECT_EQ(Trace(), (Lines{"Seek 0", "Info 24 -> 0", "Tell64 -> 0", "Read 2048 -> 5"}));
  EXPECT_EQ(inst_->Read(), 1);
  EXPECT_EQ(Trace(), Lines{});
  EXPECT_EQ(Pos(), 4);
  inst_->Read();
  EXPECT_EQ(Trace(), (Lines{"Info 24 -> 0", "Tell64 -> 5", "Read 2048 -> 0"}));
  EXPECT_EQ(rec_.Text(), u"ABC");
}

TEST_F(InputTest, EmptyFileEndsAtOnceAtPositionZero) {
  OpenOver("");
  Trace();
  rec_.breaks = tq::host::BreakScript::Fixed(5);
  EXPECT_EQ(inst_->Read(), 5);
  EXPECT_EQ(Trace(), (Lines{"Seek 0", "Info 24 -> 0", "Tell64 -> 0", "Read 2048 -> 0"}));
  EXPECT_EQ(Calls(), (Lines{"SO_READSTART 1 0", "SO_BREAK 2 0"}));
  EXPECT_EQ(Pos(), 0);
}

// A file that fills the buffer exactly: the get after its last byte refills, Read gives 0 bytes.
TEST_F(InputTest, FileOfExactlyTheBufferSize) {
  TqUtilSetReadBufferKb(1);
  OpenOver(Letters(1024));
  Trace();
  inst_->Read();
  EXPECT_EQ(Trace(), (Lines{"Seek 0", "Info 24 -> 0", "Tell64 -> 0", "Read 1024 -> 1024",
                            "Info 24 -> 0", "Tell64 -> 1024", "Read 1024 -> 0"}));
  EXPECT_EQ(rec_.Text().size(), 1024u);
  EXPECT_EQ(Pos(), 1024);
}

struct BufferCase {
  bool available;
  uint32_t kilobytes;
  uint32_t bytes;
};

class BufferSize : public InputTest, public testing::WithParamInterface<BufferCase> {};

// The option is asked once per open; a value that gives no usable 32-bit size means the default.
TEST_P(BufferSize, ComesFromTheHostOption) {
  const BufferCase& c = GetParam();
  if (c.available) TqUtilSetReadBufferKb(c.kilobytes);
  const uint64_t asked = TqUtilOptionCalls();
  OpenOver("0123456789");
  EXPECT_EQ(TqUtilOptionCalls(), asked + 1);
  Trace();
  inst_->Read();
  const Lines trace = Trace();
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace[3], "Read " + std::to_string(c.bytes) + " -> 10");
  EXPECT_EQ(rec_.Text(), u"0123456789");
}

INSTANTIATE_TEST_SUITE_P(Options, BufferSize,
                         testing::Values(BufferCase{false, 0, 2048}, BufferCase{true, 1, 1024},
                                         BufferCase{true, 4, 4096}, BufferCase{true, 64, 65536},
                                         BufferCase{true, 0, 2048}, BufferCase{true, 4194304, 2048},
                                         BufferCase{true, 4194305, 2048},
                                         BufferCase{true, 0xFFFFFFFF, 2048}),
                         [](const testing::TestParamInfo<BufferCase>& i) {
                           return i.param.available ? "kb" + std::to_string(i.param.kilobytes)
                                                    : std::string("unavailable");
                         });

struct FailureCase {
  const char* name;
  uint64_t failReadAt;
  uint64_t failSeekAt;  // counted from the open's seek on
  bool reportsBytes;    // the failing Read still writes a byte count
  int64_t tellSkew;
  const char* failedCall;
};

class FailingRefill : public InputTest, public testing::WithParamInterface<FailureCase> {};

// A refill that fails in the middle of the file reads as the end of input; the next read goes on
// from the position reached and delivers the rest, so the document arrives whole.
TEST_P(FailingRefill, EndsTheReadAndTheNextReadResumes) {
  const FailureCase& c = GetParam();
  TqUtilSetReadBufferKb(1);
  const std::string text = Letters(2500);
  auto file = std::make_unique<tq::host::MemoryFile>(text);
  file->faults.failReadAt = c.failReadAt;
  file->faults.failSeekAt = c.failSeekAt;
  file->faults.failedReadReportsBytes = c.reportsBytes;
  file->faults.tellSkew = c.tellSkew;
  file->recording = true;
  file_ = std::move(file);
  ASSERT_EQ(inst_->Open(file_->file()), 0);

  rec_.breaks = tq::host::BreakScript::ByKind(0, 33);
  EXPECT_EQ(inst_->Read(), 33);
  EXPECT_EQ(Calls().back(), "SO_BREAK 2 0");
  EXPECT_EQ(rec_.Text().size(), 1024u);
  EXPECT_EQ(Pos(), 1024);
  EXPECT_EQ(Trace().back(), c.failedCall);

  EXPECT_EQ(inst_->Read(), 33);
  const std::u16string got = rec_.Text();
  EXPECT_EQ(std::string(got.begin(), got.end()), text);
  EXPECT_EQ(Pos(), 2500);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailingRefill,
    testing::Values(FailureCase{"read", 2, 0, false, 0, "Read 1024 -> 0 failed"},
                    FailureCase{"read_reporting_bytes", 2, 0, true, 0, "Read 1024 -> 1024 failed"},
                    // Seeks: the open's, the read's, the first refill's, then the failing one.
                    FailureCase{"refill_seek", 0, 4, false, 3, "Seek64 1024 failed"}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

}  // namespace
