// Arbitrary bytes through the host's whole call sequence. The first four bytes choose how the host
// behaves; the rest is the document.
//   byte 0: the break routine's answers (a fixed answer, or a sequence that mixes stops, the
//           end-of-input answer and answers with high bits set)
//   byte 1: bit 0 text output off; bit 1 save the state after one read and put it back after a
//           later one; bit 2 VwStreamTell and VwStreamSeek between reads; bit 3 no 64-bit
//           positioning; bit 4 the host's tell is off by one (every refill seeks); bit 5 the open
//           is made twice; bit 6 one host Read fails; bit 7 one host Seek fails
//   byte 2: READ_BUFFER_OPTION (1, 2, 3, 64 KB, 0 KB, or unavailable)
//   byte 3: bits 0-2 the most bytes one host Read delivers (0: all that were asked for); bits 3-7
//           which Read or Seek fails (the first to the 32nd after the open), for bits 6 and 7
// Promises checked: every read begins with SO_READSTART, makes at least one SO_BREAK and returns
// the answer to the last; `pos` never passes the end of the file; the document comes to its end in
// a bounded number of reads; no memory error (the sanitizers) and no host block left behind. When a
// host call fails (and no state is put back, which reads a chunk twice by design), all reads
// together carry the same calls as the same run without the failure: nothing lost, nothing doubled.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/standin_switches.h"

namespace {

using namespace tq;

constexpr int32_t kAnswers[] = {0, 1, 11, 0xFFFF, -1, 0x10001, 0x20000, 0x1000B, 2};

int32_t Answer(uint8_t mode, uint64_t index) {
  if (mode < 9) return kAnswers[mode];
  return kAnswers[(mode + index * (mode | 1)) % 9];
}

struct Sink : host::OutputSink {
  uint8_t mode = 0;
  uint64_t breaks = 0;
  size_t callsThisRead = 0;
  size_t breaksThisRead = 0;
  bool firstIsReadStart = true;
  int32_t lastAnswer = 0;
  int64_t lastKind = 0;
  // What the reads carry: every call but SO_READSTART and the BREAK_END breaks, which only say
  // where a read ended.
  std::vector<host::OutputCall> carried;
  int32_t OnCall(const host::OutputCall& call) override {
    if (callsThisRead++ == 0 && call.id != SO_READSTART) firstIsReadStart = false;
    if (call.id != SO_READSTART && !(call.id == SO_BREAK && call.args[0] == BREAK_END)) {
      carried.push_back(call);
    }
    if (call.id != SO_BREAK) return 0;
    ++breaksThisRead;
    lastKind = call.args[0];
    // The answers follow the paragraph breaks only, so a failure that adds a BREAK_END leaves
    // the answers to the breaks of the document as they were.
    lastAnswer = call.args[0] == BREAK_END ? Answer(mode, 0) : Answer(mode, breaks++);
    return lastAnswer;
  }
};

const uint32_t kBufferKb[] = {1, 2, 3, 64, 0};
const uint32_t kReadLimit[] = {0, 1, 2, 3, 7, 64, 1000, 0};

enum class Fault { None, Read, Seek };

// One run of the whole call sequence; returns what the reads carried.
std::vector<host::OutputCall> Run(const uint8_t* data, const std::string& bytes, Fault fault) {
  const uint8_t mode = data[0];
  const uint8_t flags = data[1];
  const uint8_t buffer = data[2] % 6;
  testkit::ReadBufferOption option;  // unavailable unless set
  if (buffer < 5) option.Set(kBufferKb[buffer]);

  testkit::FaultyFile file(bytes);
  file.faults.readLimit = kReadLimit[data[3] % 8];
  file.faults.no64 = (flags & 8) != 0;
  file.faults.tellSkew = (flags & 16) != 0 ? 1 : 0;
  Sink sink;
  sink.mode = mode;
  std::string error;
  auto instance = host::Instance::Create(fuzz::FuzzFilter(), &sink, &error);
  fuzz::Check(instance != nullptr, "an instance can be had");
  fuzz::Check(instance->Open(file.file()) == 0, "VwStreamOpen succeeds");
  if ((flags & 32) != 0) fuzz::Check(instance->Open(file.file()) == 0, "a second open succeeds");
  file.ResetCounters();
  const uint64_t strikeAt = 1 + (data[3] >> 3);
  if (fault == Fault::Read) file.faults.failReadAt = strikeAt;
  if (fault == Fault::Seek) file.faults.failSeekAt = strikeAt;
  if ((flags & 1) != 0) {
    PstfSaveData d = instance->GetData();
    d.flags = 0;
    instance->SetData(d);
  }
  instance->Section();

  const int32_t length = static_cast<int32_t>(bytes.size());
  const size_t bound = 4 * (bytes.size() + 4);
  PstfSaveData saved{};
  int restores = (flags & 2) != 0 ? 1 : 0;
  bool ended = false;
  for (size_t n = 0; n < bound && !ended; ++n) {
    sink.callsThisRead = 0;
    sink.breaksThisRead = 0;
    sink.firstIsReadStart = true;
    const int32_t result = instance->Read();
    fuzz::Check(sink.firstIsReadStart, "a read begins with SO_READSTART");
    fuzz::Check(sink.breaksThisRead > 0, "a read makes at least one SO_BREAK");
    fuzz::Check(result == sink.lastAnswer, "a read returns the answer to its last break");
    const PstfSaveData d = instance->GetData();
    fuzz::Check(d.pos >= 0 && d.pos <= length, "pos stays within the file");
    if ((flags & 4) != 0) {
      fuzz::Check(instance->Tell() == 0, "VwStreamTell succeeds");
      fuzz::Check(instance->GetData().pos == d.pos, "VwStreamTell after a read keeps pos");
      // Only a host Seek that was made to fail may fail.
      const int32_t seek = instance->Seek();
      fuzz::Check(seek == 0 || (seek == -1 && fault == Fault::Seek),
                  "VwStreamSeek fails only when the host's Seek does");
    }
    if (n == 1) saved = d;
    if (restores > 0 && n == 3) {
      instance->SetData(saved);
      --restores;
      continue;
    }
    // A BREAK_END at the file's length is the document's end; one made for the end-of-input
    // answer in the middle of the file, or for a host failure, is not.
    ended = sink.lastKind == BREAK_END && d.pos == length;
  }
  fuzz::Check(ended, "the document comes to its end");
  return std::move(sink.carried);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t flags = data[1];
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);

  TqCoreCounts before;
  TqCoreGetCounts(&before);
  const auto clean = Run(data, bytes, Fault::None);
  const bool restores = (flags & 2) != 0;
  if ((flags & 64) != 0) {
    const auto faulted = Run(data, bytes, Fault::Read);
    if (!restores) fuzz::CheckSameCalls(faulted, clean, "a failed host Read loses nothing");
  }
  if ((flags & 128) != 0) {
    const auto faulted = Run(data, bytes, Fault::Seek);
    if (!restores) fuzz::CheckSameCalls(faulted, clean, "a failed host Seek loses nothing");
  }
  TqCoreCounts after;
  TqCoreGetCounts(&after);
  fuzz::Check(after.live == before.live, "no host block is left behind");
  return 0;
}
