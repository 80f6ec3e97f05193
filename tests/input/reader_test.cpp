// The buffered reader as the host's file sees it: which of its routines are called, in what order
// and with what arguments.
#include "input/input_fixture.h"

namespace {

using tq::test::InputTest;
using tq::test::Letters;
using tq::test::Lines;

struct RefillCase {
  const char* name;
  bool infoNo = false;      // Info answers non-zero
  bool no64 = false;        // Seek64 and Tell64 both absent
  bool nullSeek64 = false;  // only Seek64 absent (Info still answers 0)
  bool nullTell64 = false;  // only Tell64 absent
  int64_t tellSkew = 0;     // the host's tell routine lies by this much
  bool tellFails = false;   // the host's tell routine fails and reports no position
  bool wide = false;        // refills use Tell64 and Seek64
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const RefillCase& c, std::ostream* os) { *os << c.name; }

class Refills : public InputTest, public testing::WithParamInterface<RefillCase> {};

// 5000 bytes through a 2048-byte buffer: per refill one Info, one tell and one Read, with a seek
// only when the tell disagrees with where the buffer ends. A tell that fails is no failure of the
// read, but it never counts as the host standing there: every refill then seeks, at offset 0 too.
// The reader's own seeks (at open and at the start of the read) are always the 32-bit Seek.
TEST_P(Refills, MakeInfoTellReadAndSeekOnlyWhenTheHostIsElsewhere) {
  const RefillCase& c = GetParam();
  auto file = std::make_unique<tq::testkit::FaultyFile>(Letters(5000));
  file->faults.infoNonZero = c.infoNo;
  file->faults.no64 = c.no64;
  file->faults.tellSkew = c.tellSkew;
  file->faults.tellFails = c.tellFails;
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
  const std::string tell = c.wide ? "Tell64" : "Tell";
  const std::string seek = c.wide ? "Seek64 " : "Seek ";
  Lines want{"Seek 0"};
  const std::pair<int, int> refills[] = {{0, 2048}, {2048, 2048}, {4096, 904}, {5000, 0}};
  for (auto [start, got] : refills) {
    want.push_back(info);
    const int64_t told = start + c.tellSkew;
    want.push_back(tell + (c.tellFails ? " failed" : " -> " + std::to_string(told)));
    if (c.tellFails || told != start) want.push_back(seek + std::to_string(start));
    want.push_back("Read 2048 -> " + std::to_string(got));
  }
  EXPECT_EQ(Trace(), want);
  EXPECT_EQ(Pos(), 5000);
}

INSTANTIATE_TEST_SUITE_P(
    HostFiles, Refills,
    testing::Values(RefillCase{.name = "wide", .wide = true},
                    RefillCase{.name = "info_no", .infoNo = true},
                    RefillCase{.name = "no64", .no64 = true},
                    RefillCase{.name = "no_seek64", .nullSeek64 = true},
                    RefillCase{.name = "no_tell64", .nullTell64 = true},
                    // Info says yes, but the record has neither 64-bit routine.
                    RefillCase{
                        .name = "info_yes_neither_64", .nullSeek64 = true, .nullTell64 = true},
                    RefillCase{.name = "no_seek64_lying_tell", .nullSeek64 = true, .tellSkew = 7},
                    RefillCase{.name = "wide_lying_tell", .tellSkew = 7, .wide = true},
                    RefillCase{.name = "narrow_lying_tell", .no64 = true, .tellSkew = 7},
                    RefillCase{.name = "wide_failing_tell", .tellFails = true, .wide = true},
                    RefillCase{.name = "narrow_failing_tell", .no64 = true, .tellFails = true}),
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
  readBuffer_.Set(1);
  OpenOver(Letters(1024));
  Trace();
  inst_->Read();
  EXPECT_EQ(Trace(), (Lines{"Seek 0", "Info 24 -> 0", "Tell64 -> 0", "Read 1024 -> 1024",
                            "Info 24 -> 0", "Tell64 -> 1024", "Read 1024 -> 0"}));
  EXPECT_EQ(rec_.Text().size(), 1024u);
  EXPECT_EQ(Pos(), 1024);
}

// One refill as the host sees it when its position already agrees with the reader's.
Lines Refill(int64_t at, uint32_t got) {
  return {"Info 24 -> 0", "Tell64 -> " + std::to_string(at), "Read 2048 -> " + std::to_string(got)};
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

struct ShortReadCase {
  const char* name;
  uint32_t readLimit;        // bytes a host Read delivers at most; 0: all it is asked for
  int32_t paraAnswer;        // the break routine's answer to every BREAK_PARA
  std::vector<Lines> reads;  // the host calls of each VwStreamRead in turn
};

void PrintTo(const ShortReadCase& c, std::ostream* os) { *os << c.name; }

class ShortReads : public InputTest, public testing::WithParamInterface<ShortReadCase> {};

// "AB\r\nC" over a host whose Read may deliver fewer bytes than asked: each Read that delivers
// bytes is one refill, the output does not depend on how the host cut the file, and a read that
// resumes just past the buffered bytes goes through the host's Seek while one that resumes inside
// them calls nothing.
TEST_P(ShortReads, RefillAfterEachDeliveryAndResumeWithoutLoss) {
  const ShortReadCase& c = GetParam();
  auto& file = OpenOver("AB\r\nC");
  file.faults.readLimit = c.readLimit;
  Trace();
  rec_.breaks = tq::host::BreakScript::ByKind(c.paraAnswer, 0);
  for (size_t i = 0; i < c.reads.size(); ++i) {
    inst_->Read();
    EXPECT_EQ(Trace(), c.reads[i]) << "read " << i + 1;
  }
  EXPECT_EQ(Calls(), c.paraAnswer == 1
                         ? (Lines{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42",
                                  "SO_BREAK 1 0", "SO_READSTART 1 0", "SO_BREAK 1 0",
                                  "SO_READSTART 1 0", "SO_CHAR 0x43", "SO_BREAK 2 0"})
                         : (Lines{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42",
                                  "SO_BREAK 1 0", "SO_BREAK 1 0", "SO_CHAR 0x43", "SO_BREAK 2 0"}));
  EXPECT_EQ(Pos(), 5);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ShortReads,
    testing::Values(
        ShortReadCase{"whole", 0, 1, {Join({{"Seek 0"}, Refill(0, 5)}), {}, Join({Refill(5, 0)})}},
        ShortReadCase{"byte_by_byte",
                      1,
                      0,
                      {Join({{"Seek 0"},
                             Refill(0, 1),
                             Refill(1, 1),
                             Refill(2, 1),
                             Refill(3, 1),
                             Refill(4, 1),
                             Refill(5, 0)})}},
        // Each stop leaves the reader at the end of its one-byte buffer.
        ShortReadCase{
            "byte_by_byte_stopping",
            1,
            1,
            {Join({{"Seek 0"}, Refill(0, 1), Refill(1, 1), Refill(2, 1)}),
             Join({{"Seek 3"}, Refill(3, 1)}), Join({{"Seek 4"}, Refill(4, 1), Refill(5, 0)})}},
        // The first stop lies inside the second buffer ("\r\n"), the second just past it.
        ShortReadCase{"two_bytes_stopping",
                      2,
                      1,
                      {Join({{"Seek 0"}, Refill(0, 2), Refill(2, 2)}),
                       {},
                       Join({{"Seek 4"}, Refill(4, 1), Refill(5, 0)})}}),
    [](const testing::TestParamInfo<ShortReadCase>& i) { return std::string(i.param.name); });

struct HighPositionCase {
  uint32_t pos;  // the saved position, as the host's 32 bits hold it
  Lines hostCalls;
  size_t characters;  // what the read from there delivers
  uint32_t end;       // pos afterwards
};

void PrintTo(const HighPositionCase& c, std::ostream* os) { *os << "pos " << c.pos; }

class HighPosition : public InputTest, public testing::WithParamInterface<HighPositionCase> {};

// A file just over 2 GiB, made on demand. Saved positions are 32-bit: one of 2^31 or more reads
// back as a negative pos, and a read that starts there resumes at that offset (read as a signed
// number it would name no byte of the file).
constexpr int64_t kHighLength = int64_t{1} << 31 | 4;

void FillLetters(int64_t offset, uint8_t* out, uint32_t length, void*) {
  for (uint32_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>('a' + (offset + i) % 26);
}

TEST_P(HighPosition, ResumesAtTheUnsignedOffset) {
  const HighPositionCase& c = GetParam();
  auto file = std::make_unique<tq::testkit::FaultyFile>(kHighLength, &FillLetters, nullptr);
  file->recording = true;
  ASSERT_EQ(inst_->Open(file->file()), 0);
  file_.reset();
  SetPos(static_cast<int32_t>(c.pos));
  rec_.breaks = tq::host::BreakScript::Fixed(0);
  inst_->Read();
  Lines trace = tq::testkit::Describe(file->calls);
  trace.erase(trace.begin());  // the open's own Seek 0
  EXPECT_EQ(trace, c.hostCalls);
  EXPECT_EQ(rec_.Text().size(), c.characters);
  if (c.characters != 0) {
    EXPECT_EQ(rec_.Text()[0], static_cast<char16_t>('a' + c.pos % 26));
  }
  EXPECT_EQ(static_cast<uint32_t>(Pos()), c.end);
  EXPECT_EQ(inst_->Tell(), 0);
  EXPECT_EQ(static_cast<uint32_t>(Pos()), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, HighPosition,
    testing::Values(
        HighPositionCase{0x7FFFFFFE,
                         Join({{"Seek 2147483646"}, Refill(2147483646, 6), Refill(2147483652, 0)}),
                         6, 0x80000004},
        HighPositionCase{0x80000000,
                         Join({{"Seek 2147483648"}, Refill(2147483648, 4), Refill(2147483652, 0)}),
                         4, 0x80000004},
        HighPositionCase{0x80000003,
                         Join({{"Seek 2147483651"}, Refill(2147483651, 1), Refill(2147483652, 0)}),
                         1, 0x80000004},
        // Past the end: nothing to read, and pos stays where it was put.
        HighPositionCase{0xFFFFFFF0, Join({{"Seek 4294967280"}, Refill(4294967280, 0)}), 0,
                         0xFFFFFFF0}),
    [](const testing::TestParamInfo<HighPositionCase>& i) {
      return "pos" + std::to_string(i.param.pos);
    });

// Past 4 GiB a saved position names its offset modulo 2^32. The buffer that holds the bytes around
// 4 GiB holds both sides of the wrap, so reads that stop and resume there find their bytes in it,
// and no host call goes to the wrapped offset, where the file's first bytes lie.
constexpr int64_t k4GiB = int64_t{1} << 32;

void FillAroundTheWrap(int64_t offset, uint8_t* out, uint32_t length, void*) {
  static constexpr char kAround[] = "a\nb\nc\n";  // from 4 GiB - 2 on
  for (uint32_t i = 0; i < length; ++i) {
    const int64_t at = offset + i;
    const int64_t into = at - (k4GiB - 2);
    // A read sent to the wrapped offset finds "XXXXXXXX\n" and stops there, at once.
    if (at < 9)
      out[i] = at < 8 ? 'X' : '\n';
    else
      out[i] = into >= 0 && into < 6 ? static_cast<uint8_t>(kAround[into]) : 0;
  }
}

TEST_F(InputTest, ResumingPastFourGiBStaysInTheBuffer) {
  auto file = std::make_unique<tq::testkit::FaultyFile>(k4GiB + 8, &FillAroundTheWrap, nullptr);
  file->recording = true;
  ASSERT_EQ(inst_->Open(file->file()), 0);
  file->calls.clear();
  auto trace = [&file] {
    Lines lines = tq::testkit::Describe(file->calls);
    file->calls.clear();
    return lines;
  };
  SetPos(static_cast<int32_t>(k4GiB - 1024));
  rec_.breaks = tq::host::BreakScript::ByKind(1, 0);

  // Bytes 0 pass over silently, so the first read gives "a" and stops at 4 GiB.
  EXPECT_EQ(inst_->Read(), 1);
  EXPECT_EQ(trace(), Join({{"Seek 4294966272"}, Refill(4294966272, 1032)}));
  ASSERT_EQ(Pos(), 0);
  // Stop at the first wrong position: a read from there could run through 4 GiB of zeros.
  EXPECT_EQ(inst_->Read(), 1);
  const std::u16string soFar = rec_.Text();
  ASSERT_EQ(Pos(), 2) << "text so far: " << std::string(soFar.begin(), soFar.end());
  EXPECT_EQ(inst_->Read(), 1);
  ASSERT_EQ(Pos(), 4);
  EXPECT_EQ(trace(), Lines{});
  EXPECT_EQ(inst_->Read(), 0);
  EXPECT_EQ(trace(), Refill(k4GiB + 8, 0));
  EXPECT_EQ(Pos(), 8);
  EXPECT_EQ(rec_.Text(), u"abc");
}

struct BufferCase {
  bool available;
  uint32_t kilobytes;
  uint32_t bytes;
};

void PrintTo(const BufferCase& c, std::ostream* os) {
  *os << (c.available ? "kb " + std::to_string(c.kilobytes) : std::string("unavailable"));
}

class BufferSize : public InputTest, public testing::WithParamInterface<BufferCase> {};

// The option is asked once per open; a value that gives no buffer, or one the reader cannot count,
// means the default. The 2 GiB row allocates its buffer, but only the first page is touched.
TEST_P(BufferSize, ComesFromTheHostOption) {
  const BufferCase& c = GetParam();
  if (c.available) readBuffer_.Set(c.kilobytes);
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

INSTANTIATE_TEST_SUITE_P(
    Options, BufferSize,
    testing::Values(BufferCase{false, 0, 2048}, BufferCase{true, 1, 1024},
                    BufferCase{true, 4, 4096}, BufferCase{true, 64, 65536},
                    BufferCase{true, 0, 2048},
                    // The largest buffer the reader can count lies just
                    // below 2 GiB; from there on the default holds.
                    BufferCase{true, 2097151, 2147482624u}, BufferCase{true, 2097152, 2048},
                    BufferCase{true, 3145728, 2048}, BufferCase{true, 4194304, 2048},
                    BufferCase{true, 4194305, 2048}, BufferCase{true, 0xFFFFFFFF, 2048}),
    [](const testing::TestParamInfo<BufferCase>& i) {
      return i.param.available ? "kb" + std::to_string(i.param.kilobytes)
                               : std::string("unavailable");
    });

struct FailureCase {
  const char* name;
  uint64_t failReadAt = 0;
  uint64_t failSeekAt = 0;    // counted from the open's seek on
  bool reportsBytes = false;  // the failing Read still writes a byte count
  int64_t tellSkew = 0;
  const char* failedCall;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailingRefill : public InputTest, public testing::WithParamInterface<FailureCase> {};

// A refill that fails in the middle of the file reads as the end of input; the next read goes on
// from the position reached and delivers the rest, so the document arrives whole.
TEST_P(FailingRefill, EndsTheReadAndTheNextReadResumes) {
  const FailureCase& c = GetParam();
  readBuffer_.Set(1);
  const std::string text = Letters(2500);
  auto file = std::make_unique<tq::testkit::FaultyFile>(text);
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
    testing::Values(
        FailureCase{.name = "read", .failReadAt = 2, .failedCall = "Read 1024 -> 0 failed"},
        FailureCase{.name = "read_reporting_bytes",
                    .failReadAt = 2,
                    .reportsBytes = true,
                    .failedCall = "Read 1024 -> 1024 failed"},
        // Seeks: the open's, the read's, the first refill's, then the failing one.
        FailureCase{.name = "refill_seek",
                    .failSeekAt = 4,
                    .tellSkew = 3,
                    .failedCall = "Seek64 1024 failed"}),
    [](const testing::TestParamInfo<FailureCase>& i) { return std::string(i.param.name); });

class FailedSeekBackToTheStart : public InputTest, public testing::WithParamInterface<bool> {};

// A host whose tell always fails, read to its end, then sent back to offset 0 with a Seek that
// fails once: the refill must not take the unknown position for offset 0 and deliver the bytes
// from wherever the host stands (here its end) as the document's first bytes.
TEST_P(FailedSeekBackToTheStart, IsNotTakenAsAlreadyThere) {
  const std::string text = Letters(5000);
  auto& file = OpenOver(text);
  file.faults.tellFails = true;
  file.faults.no64 = !GetParam();
  file.file();  // brings no64 into the record the filter holds
  rec_.breaks = tq::host::BreakScript::Fixed(0);
  inst_->Read();
  ASSERT_EQ(rec_.Text().size(), text.size());
  ASSERT_EQ(file.position(), 5000);

  SetPos(0);
  file.ResetCounters();
  file.faults.failSeekAt = 1;  // the read's own seek to pos
  rec_.calls.clear();
  inst_->Read();
  const std::u16string again = rec_.Text();
  EXPECT_EQ(std::string(again.begin(), again.end()), text);
  EXPECT_EQ(Pos(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Faults, FailedSeekBackToTheStart, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "wide" : "narrow");
                         });

}  // namespace
