// The calls must not depend on how the host chunks its reads, on the buffer size, on short host
// reads, or on saving and restoring the state. Byte 0 chooses the text output flag (bit 0) and the
// most bytes one host Read delivers in the short-read variant (bits 1-3); the rest is the document.
// Aborts on any difference from one uninterrupted read with a 2 KB buffer:
//   - reads stopped at every break (answer 1, 11, or 1 with high bits set) and resumed;
//   - buffers of 1 KB, 2 KB and 64 KB; short host reads; a host whose tell never agrees;
//   - a save after each chunk with VwGetData and a restore with VwSetData before the next chunk is
//     read again: the second reading gives the same calls and the same state as the first.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/testkit/call_filter.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/standin_switches.h"

namespace {

using namespace tq;

struct Variant {
  uint32_t bufferKb = 2;
  int32_t stop = 0;  // the answer to BREAK_PARA; 0 reads on
  uint32_t readLimit = 0;
  int64_t tellSkew = 0;
  bool saveRestore = false;
};

struct Chunked {
  std::vector<host::OutputCall> calls;
  std::vector<PstfSaveData> states;  // after each read
};

void ClearTextFlag(host::Instance& instance) {
  PstfSaveData d = instance.GetData();
  d.flags = static_cast<uint16_t>(d.flags & ~PSTF_FLAG_TEXT_OUTPUT);
  instance.SetData(d);
}

Chunked Read(const std::string& bytes, bool text, const Variant& v) {
  const testkit::ReadBufferOption option(v.bufferKb);
  testkit::FaultyFile file(bytes);
  file.faults.readLimit = v.readLimit;
  file.faults.tellSkew = v.tellSkew;
  host::Recorder recorder;
  recorder.breaks = host::BreakScript::ByKind(v.stop, 0);
  std::string error;
  auto instance = host::Instance::Create(fuzz::FuzzFilter(), &recorder, &error);
  fuzz::Check(instance != nullptr, "an instance can be had");
  fuzz::Check(instance->Open(file.file()) == 0, "VwStreamOpen succeeds");
  if (!text) ClearTextFlag(*instance);
  instance->Section();
  Chunked out;
  const size_t bound = bytes.size() + 2;
  for (size_t n = 0; n <= bound; ++n) {
    fuzz::Check(n < bound, "the document ends within one read per byte");
    const PstfSaveData before = instance->GetData();
    const size_t first = recorder.calls.size();
    instance->Read();
    const PstfSaveData after = instance->GetData();
    if (v.saveRestore) {
      // Put the state back and read the same chunk again: the same calls, the same state.
      const std::vector<host::OutputCall> once(recorder.calls.begin() + first,
                                               recorder.calls.end());
      instance->SetData(before);
      recorder.calls.resize(first);
      instance->Read();
      const std::vector<host::OutputCall> twice(recorder.calls.begin() + first,
                                                recorder.calls.end());
      fuzz::CheckSameCalls(once, twice, "a restored state reads its chunk again alike");
      const PstfSaveData again = instance->GetData();
      fuzz::Check(again.pos == after.pos && again.tagPos == after.tagPos &&
                      again.flags == after.flags && again.fieldNo == after.fieldNo &&
                      again.tagTable == after.tagTable,
                  "a restored state ends its chunk in the same state");
    }
    out.states.push_back(after);
    if (host::EndsDocument(std::span(recorder.calls).subspan(first))) break;
  }
  out.calls = std::move(recorder.calls);
  return out;
}

// Short reads put the buffer's end anywhere, and so decide whether a tag's `>` is in the buffer
// with the rest of it (the tag is then scanned there) or not (read byte by byte). Besides the
// smallest, sizes just above the tag reader's limits (30, 45 and 64 bytes), so that names and
// values at their limit often meet the buffer's end, and one just above a word.
const uint32_t kReadLimits[] = {1, 2, 7, 9, 32, 47, 66, 300};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool text = (data[0] & 1) == 0;
  const uint32_t limit = kReadLimits[(data[0] >> 1) & 7];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  const Chunked whole = Read(bytes, text, Variant{});
  const auto expected = testkit::WithoutReadStarts(whole.calls);
  fuzz::Check(whole.states.size() == 1, "answers of 0 read the document in one call");
  fuzz::Check(whole.states.back().pos == static_cast<int32_t>(bytes.size()),
              "a whole read ends at the file's length");

  const Variant variants[] = {
      {.bufferKb = 1},
      {.bufferKb = 64},
      {.stop = 1},
      {.stop = 11},
      {.stop = 0x10001},
      {.bufferKb = 1, .stop = 1, .saveRestore = true},
      {.bufferKb = 64, .stop = 1, .saveRestore = true},
      {.bufferKb = 1, .readLimit = limit},
      {.bufferKb = 1, .stop = 1, .readLimit = limit, .tellSkew = 1, .saveRestore = true},
  };
  for (const Variant& v : variants) {
    const Chunked c = Read(bytes, text, v);
    fuzz::CheckSameCalls(testkit::WithoutReadStarts(c.calls), expected,
                         "the calls do not depend on chunking");
    const PstfSaveData& end = c.states.back();
    fuzz::Check(end.pos == whole.states.back().pos && end.fieldNo == whole.states.back().fieldNo,
                "every variant ends in the same state");
  }
  return 0;
}
