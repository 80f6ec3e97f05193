// Host file failures: the k-th Read (then the k-th Seek) fails, for every k until the document is
// read without the fault being met. The read that meets a failure ends with BREAK_END; later reads
// resume, and all reads together carry exactly the calls of a read without faults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robust_support.h"
#include "tq/host/session.h"
#include "tq/testkit/call_filter.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/scripted_file.h"
#include "tq/testkit/standin_switches.h"

namespace tq::test {
namespace {

using host::BreakScript;
using host::Instance;
using host::OutputCall;
using host::Recorder;
using testkit::FaultyFile;
using testkit::FileAnswer;
using testkit::FileCall;
using testkit::FileOp;
using testkit::ScriptedFile;
using testkit::WithoutReadStarts;

// What a host reads, apart from where its reads began and ended: the BREAK_END that ends a read cut
// short by a fault is dropped with the read starts.
constexpr testkit::AlsoDropped kReadEnds{.endBreaks = true};

enum class Strike { None, Read, Seek };

struct HostSetup {
  Strike strike = Strike::None;
  uint32_t failures = 1;   // calls in a row that fail from the k-th on
  uint32_t readLimit = 1;  // bytes a Read delivers at most; 1 puts a refill before every byte
  int64_t tellSkew = 0;    // non-zero: the host's tell never agrees, so every refill seeks
  bool no64 = false;
  bool reportsBytes = false;  // a failing Read still writes a byte count
  bool chunked = false;       // the break routine stops every read at its first break
  bool tells = false;         // the host records the position with VwStreamTell after each read
};

struct FaultRun {
  bool finished = false;      // the last read ended the document at its length
  bool struck = false;        // the k-th call of the chosen kind was made, and failed
  bool faultMet = false;      // some refill met the failure
  bool metEndedAtEnd = true;  // every read whose refill failed ended with BREAK_END
  std::vector<OutputCall> calls;
  std::vector<int32_t> posAfterRead;
};

// True when a call in `calls` from `first` on is a refill's failure: a failed Read, or a failed
// seek made right after the refill's tell (the seek that begins a VwStreamRead is tried again by
// the refill, so its failure alone ends nothing).
bool RefillFailed(const std::vector<FileCall>& calls, size_t first) {
  for (size_t i = first; i < calls.size(); ++i) {
    const FileCall& c = calls[i];
    if (c.result == 0 || c.op == FileOp::Info) continue;
    if (c.op == FileOp::Read) return true;
    if (i > 0 && (calls[i - 1].op == FileOp::Tell || calls[i - 1].op == FileOp::Tell64)) {
      return true;
    }
  }
  return false;
}

FaultRun ReadThrough(const std::string& bytes, const HostSetup& setup, uint64_t k) {
  FaultRun run;
  FaultyFile file(bytes);
  file.faults.readLimit = setup.readLimit;
  file.faults.tellSkew = setup.tellSkew;
  file.faults.no64 = setup.no64;
  file.faults.failedReadReportsBytes = setup.reportsBytes;
  Recorder recorder;
  recorder.breaks = setup.chunked ? BreakScript::ByKind(1, 0) : BreakScript::Fixed(0);
  std::string error;
  auto instance = Instance::Create(LoadedFilter(), &recorder, &error);
  if (!instance) {
    ADD_FAILURE() << error;
    return run;
  }
  if (instance->Open(file.file()) != 0) {
    ADD_FAILURE() << "VwStreamOpen failed";
    return run;
  }
  // Counted from the first read on: the open's own seek is not part of the loop.
  file.ResetCounters();
  file.recording = true;
  file.faults.failureCount = setup.failures;
  if (setup.strike == Strike::Read) file.faults.failReadAt = k;
  if (setup.strike == Strike::Seek) file.faults.failSeekAt = k;

  instance->Section();
  const size_t bound = bytes.size() * 4 + 16;
  for (size_t n = 0; n < bound; ++n) {
    const size_t firstCall = recorder.calls.size();
    const size_t firstFileCall = file.calls.size();
    instance->Read();
    if (setup.tells) instance->Tell();
    const int32_t pos = instance->GetData().pos;
    run.posAfterRead.push_back(pos);
    const long last = LastBreak(recorder.calls, firstCall);
    const bool endedAtEnd = last >= 0 && recorder.calls[last].args[0] == BREAK_END &&
                            static_cast<size_t>(last) + 1 == recorder.calls.size();
    // A failure in the tail of a `</p>` whose break the host answered with a stop lets that stop
    // end the read; every other read that meets a failure ends with BREAK_END.
    const bool stoppedAtBreak = setup.chunked && last >= 0 &&
                                static_cast<size_t>(last) + 1 == recorder.calls.size() &&
                                recorder.calls[last].args[0] == BREAK_PARA;
    if (RefillFailed(file.calls, firstFileCall)) {
      run.faultMet = true;
      if (!endedAtEnd && !stoppedAtBreak) run.metEndedAtEnd = false;
    }
    if (endedAtEnd && pos == static_cast<int32_t>(bytes.size())) {
      run.finished = true;
      break;
    }
  }
  const uint64_t made = setup.strike == Strike::Read ? file.reads() : file.seeks();
  run.struck = setup.strike != Strike::None && made >= k;
  run.calls = std::move(recorder.calls);
  return run;
}

struct FaultCase {
  const char* name;
  HostSetup setup;
};

const FaultCase kFaultCases[] = {
    {"ReadFailsOnce", {.strike = Strike::Read}},
    {"ReadFailsOnceChunked", {.strike = Strike::Read, .chunked = true}},
    {"ReadFailsOnceTellAfterEachRead", {.strike = Strike::Read, .chunked = true, .tells = true}},
    {"ReadFailsThreeTimes", {.strike = Strike::Read, .failures = 3}},
    {"FailedReadReportsBytes", {.strike = Strike::Read, .reportsBytes = true}},
    {"ReadFailsWithWholeBuffers", {.strike = Strike::Read, .readLimit = 0}},
    {"Seek64FailsOnce", {.strike = Strike::Seek, .tellSkew = 1}},
    {"Seek32FailsOnce", {.strike = Strike::Seek, .tellSkew = -1, .no64 = true}},
    {"SeekFailsOnceChunked", {.strike = Strike::Seek, .tellSkew = 1, .chunked = true}},
    {"SeekFailsOnceTellAfterEachRead", {.strike = Strike::Seek, .tellSkew = 1, .tells = true}},
    {"SeekFailsThreeTimes", {.strike = Strike::Seek, .failures = 3, .tellSkew = 1, .no64 = true}},
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

using Param = std::tuple<SampleDocument, FaultCase>;

class HostFileFailure : public ::testing::TestWithParam<Param> {};

TEST_P(HostFileFailure, EveryKthCallFailsInTurn) {
  const SampleDocument& doc = std::get<0>(GetParam());
  const HostSetup& setup = std::get<1>(GetParam()).setup;
  const testkit::ReadBufferOption buffer(1);

  HostSetup clean = setup;
  clean.strike = Strike::None;
  const FaultRun reference = ReadThrough(doc.bytes, clean, 0);
  ASSERT_TRUE(reference.finished);
  const auto expected = Lines(WithoutReadStarts(reference.calls, kReadEnds));

  uint64_t k = 1;
  for (;; ++k) {
    const FaultRun run = ReadThrough(doc.bytes, setup, k);
    ASSERT_TRUE(run.finished) << "k=" << k;
    EXPECT_EQ(Lines(WithoutReadStarts(run.calls, kReadEnds)), expected) << "k=" << k;
    EXPECT_TRUE(run.metEndedAtEnd) << "k=" << k;
    // The loop ends with the first k whose call never comes: that read is the fault-free one.
    if (!run.struck) {
      EXPECT_FALSE(run.faultMet);
      EXPECT_EQ(run.calls, reference.calls) << "k=" << k;
      break;
    }
    ASSERT_LT(k, 100000u);
  }
  // With one byte per Read every offset of the document had its turn.
  if (setup.readLimit == 1 && setup.strike == Strike::Read) {
    EXPECT_GT(k, doc.bytes.size());
  }
}

std::string ParamName(const ::testing::TestParamInfo<Param>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Robustness, HostFileFailure,
                         ::testing::Combine(::testing::ValuesIn(SampleDocuments()),
                                            ::testing::ValuesIn(kFaultCases)),
                         ParamName);

// What a host gets, read by read, when one Read fails at a chosen byte (one byte per Read).
struct CutCase {
  const char* name;
  std::string bytes;
  uint64_t failingOffset;
  std::vector<std::vector<std::string>> reads;  // the calls of each read, SO_READSTART first
  std::vector<int32_t> pos;                     // `pos` after each read
  int32_t paragraphAnswer = 0;                  // the break routine's answer to BREAK_PARA
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

const CutCase kCutCases[] = {
    {"BetweenElements",
     "ab\ncd",
     3,
     {{"SO_READSTART 1 0", "SO_CHAR 0x61", "SO_CHAR 0x62", "SO_BREAK 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x63", "SO_CHAR 0x64", "SO_BREAK 2 0"}},
     {3, 5}},
    // The entity is read again whole: no `;` as text, no character lost.
    {"InsideEntity",
     "&lt;x",
     3,
     {{"SO_READSTART 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x3C", "SO_CHAR 0x78", "SO_BREAK 2 0"}},
     {0, 5}},
    {"InsideTwoByteCharacter",
     "ab\xC3\xA9",
     3,
     {{"SO_READSTART 1 0", "SO_CHAR 0x61", "SO_CHAR 0x62", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0xE9", "SO_BREAK 2 0"}},
     {2, 4}},
    // The byte after a two-byte character is looked at before the character is sent: the
    // character is complete and the next read begins after it.
    {"AfterTwoByteCharacter",
     "\xC3\xA9z",
     2,
     {{"SO_READSTART 1 0", "SO_CHAR 0xE9", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {2, 3}},
    // The name is cut before its `>`: nothing was sent, so the tag is read again from its `<`.
    {"InsideTagName",
     "<end_tag>z",
     8,
     {{"SO_READSTART 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_FIELDEND 0x290004 0", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {0, 10}},
    // The field opened before the failure: the next read passes over the rest of the tag.
    {"InTailAfterFieldBegin",
     "<begin_tag type=\"MAIL_TO\">x",
     25,
     {{"SO_READSTART 1 0", "SO_LEADCODE 0x1366A", "SO_LEADMARK 1",
       "SO_FIELDBEGIN 0x290004 0 0x1366A", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x78", "SO_BREAK 2 0"}},
     {25, 27}},
    // The break was made: the next read passes over the rest of the tag instead of reading it.
    {"InTailOfParagraphEnd",
     "</p >z",
     4,
     {{"SO_READSTART 1 0", "SO_BREAK 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {4, 6}},
    // The host's stop ends the read as usual; the tail is read by the next one.
    {"InTailOfParagraphEndAfterStop",
     "</p >z",
     4,
     {{"SO_READSTART 1 0", "SO_BREAK 1 0"}, {"SO_READSTART 1 0", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {4, 6},
     1},
    {"InTailOfEndTag",
     "<end_tag x>z",
     9,
     {{"SO_READSTART 1 0", "SO_FIELDEND 0x290004 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {9, 12}},
    {"InsideAttributeValue",
     "<begin_tag type=\"MAIL_TO\">x",
     20,
     {{"SO_READSTART 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_LEADCODE 0x1366A", "SO_LEADMARK 1",
       "SO_FIELDBEGIN 0x290004 0 0x1366A", "SO_CHAR 0x78", "SO_BREAK 2 0"}},
     {0, 27}},
};

class HostFileFailureCut : public ::testing::TestWithParam<CutCase> {};

TEST_P(HostFileFailureCut, ReadByRead) {
  const CutCase& c = GetParam();
  FaultyFile file(c.bytes);
  file.faults.readLimit = 1;
  Recorder recorder;
  recorder.breaks = BreakScript::ByKind(c.paragraphAnswer, 0);
  std::string error;
  auto instance = Instance::Create(LoadedFilter(), &recorder, &error);
  ASSERT_TRUE(instance) << error;
  ASSERT_EQ(instance->Open(file.file()), 0);
  file.ResetCounters();
  file.faults.failReadAt = c.failingOffset + 1;
  for (size_t n = 0; n < c.reads.size(); ++n) {
    recorder.calls.clear();
    instance->Read();
    EXPECT_EQ(Lines(recorder.calls), c.reads[n]) << "read " << n;
    EXPECT_EQ(instance->GetData().pos, c.pos[n]) << "read " << n;
    // A host that records the position after such a read must come back to the same place.
    EXPECT_EQ(instance->Tell(), 0);
    EXPECT_EQ(instance->GetData().pos, c.pos[n]) << "VwStreamTell after read " << n;
  }
}

std::string CutName(const ::testing::TestParamInfo<CutCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Robustness, HostFileFailureCut, ::testing::ValuesIn(kCutCases), CutName);

// A tag's tail is passed over only by a read that begins where the tail was cut. A host that puts
// back the save data it had before the failed read reads the tag again from its `<`, field and all.
TEST(HostFileFailureTail, OtherSaveDataReadsTheTagAgain) {
  const std::string bytes = "<begin_tag type=\"MAIL_TO\">x";
  FaultyFile file(bytes);
  file.faults.readLimit = 1;
  Recorder recorder;
  std::string error;
  auto instance = Instance::Create(LoadedFilter(), &recorder, &error);
  ASSERT_TRUE(instance) << error;
  ASSERT_EQ(instance->Open(file.file()), 0);
  file.ResetCounters();
  file.faults.failReadAt = 26;  // the Read of offset 25, after the field began
  const PstfSaveData before = instance->GetData();
  instance->Read();
  ASSERT_EQ(instance->GetData().pos, 25);

  instance->SetData(before);
  recorder.calls.clear();
  instance->Read();
  const std::vector<std::string> whole = {"SO_READSTART 1 0", "SO_LEADCODE 0x1366A",
                                          "SO_LEADMARK 1",    "SO_FIELDBEGIN 0x290004 0 0x1366A",
                                          "SO_CHAR 0x78",     "SO_BREAK 2 0"};
  EXPECT_EQ(Lines(recorder.calls), whole);
  EXPECT_EQ(instance->GetData().pos, 27);
}

// A host whose Read answers 0 bytes at one offset and then goes on (one byte per Read). 0 is the
// end of input: the read that gets it ends there with BREAK_END, whatever element it cut, so the
// host sees the end before the document's; reading on in the same call would lose the cut
// element's output with no sign. The next read goes on from that offset, where the element's rest
// is text.
struct EarlyZeroCase {
  const char* name;
  std::string bytes;
  int64_t zeroAt;  // the offset whose Read answers 0
  std::vector<std::vector<std::string>> reads;
  std::vector<int32_t> pos;
};

void PrintTo(const EarlyZeroCase& c, std::ostream* os) { *os << c.name; }

const EarlyZeroCase kEarlyZeroCases[] = {
    {"InsideFieldEndName",
     "<end_tag>z",
     4,
     {{"SO_READSTART 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x5F", "SO_CHAR 0x74", "SO_CHAR 0x61", "SO_CHAR 0x67",
       "SO_CHAR 0x3E", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {4, 10}},
    {"InsideParagraphEnd",
     "</p>z",
     2,
     {{"SO_READSTART 1 0", "SO_BREAK 2 0"},
      {"SO_READSTART 1 0", "SO_CHAR 0x70", "SO_CHAR 0x3E", "SO_CHAR 0x7A", "SO_BREAK 2 0"}},
     {2, 5}},
};

class HostAnswersZeroEarly : public ::testing::TestWithParam<EarlyZeroCase> {};

TEST_P(HostAnswersZeroEarly, EndsTheReadThere) {
  const EarlyZeroCase& c = GetParam();
  ScriptedFile* self = nullptr;
  bool answered = false;  // the 0 comes once; the Read after it delivers the byte
  ScriptedFile file(c.bytes, true, [&self, &answered, &c](FileOp op) {
    FileAnswer a;
    a.limit = 1;
    if (op == FileOp::Read && !answered && self->position() == c.zeroAt) {
      a.zero = true;
      answered = true;
    }
    return a;
  });
  self = &file;
  Recorder recorder;
  recorder.breaks = BreakScript::ByKind(0, 0);
  std::string error;
  auto instance = Instance::Create(LoadedFilter(), &recorder, &error);
  ASSERT_TRUE(instance) << error;
  ASSERT_EQ(instance->Open(file.file()), 0);
  for (size_t n = 0; n < c.reads.size(); ++n) {
    recorder.calls.clear();
    instance->Read();
    EXPECT_EQ(Lines(recorder.calls), c.reads[n]) << "read " << n;
    EXPECT_EQ(instance->GetData().pos, c.pos[n]) << "read " << n;
  }
}

INSTANTIATE_TEST_SUITE_P(Robustness, HostAnswersZeroEarly, ::testing::ValuesIn(kEarlyZeroCases),
                         [](const ::testing::TestParamInfo<EarlyZeroCase>& p) {
                           return std::string(p.param.name);
                         });

// A host whose Read reports more bytes than it was asked for (the buffer it filled is all there
// is): nothing past the buffer is read (the sanitizers and memcheck watch), and the document reads
// as from an honest host, since the next Read begins where the buffer really ended.
class HostOverReports : public ::testing::TestWithParam<uint32_t> {};

TEST_P(HostOverReports, ReadsAsAnHonestHost) {
  std::string bytes;
  for (const SampleDocument& d : SampleDocuments()) bytes += d.bytes;
  bytes += bytes;  // longer than two buffers
  const testkit::ReadBufferOption buffer(1);
  const auto reference = host::ReadBytes(LoadedFilter(), bytes);
  ASSERT_TRUE(reference.ok) << reference.error;

  FaultyFile file(bytes);
  file.faults.overReport = GetParam();
  const auto doc = host::ReadDocument(LoadedFilter(), file.file());
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(Lines(doc.calls), Lines(reference.calls));
}

INSTANTIATE_TEST_SUITE_P(Robustness, HostOverReports, ::testing::Values(1u, 1000u, 0x80000000u));

}  // namespace
}  // namespace tq::test
