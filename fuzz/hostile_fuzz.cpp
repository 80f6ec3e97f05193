// A host whose file routines misbehave call by call, as the fuzz input says: Reads that deliver a
// few bytes, Reads, Seeks and tells that fail. Its Reads answer 0 only at the end, as a host must.
// Reading on after every read that ended early, the host must get what one clean read gives:
// the same output calls in the same order, nothing lost and nothing doubled, and the document's
// end at its length.
//
// Byte 0: bit 0 a host with 64-bit routines, bit 1 a break answer of 1 at every BREAK_PARA, bits
// 2-3 the read buffer (1, 2 or 64 KB). Byte 1: the length n of the script; the next n bytes are
// the script, one byte for each call of a host file routine in turn (the host behaves once the
// script is used up); the rest is the document.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "tq/host/instance.h"
#include "tq/host/session.h"
#include "tq/testkit/call_filter.h"
#include "tq/testkit/scripted_file.h"
#include "tq/testkit/standin_switches.h"

namespace {

using namespace tq;

// What the host makes of one script byte for one routine.
testkit::FileAnswer Behaviour(testkit::FileOp op, uint8_t b) {
  testkit::FileAnswer a;
  if (op != testkit::FileOp::Read) {
    a.fail = (b & 3) == 3;
    return a;
  }
  const uint8_t kind = b & 7;
  if (kind == 6) a.fail = true;
  if (kind >= 3 && kind != 6) a.limit = 1u + (b >> 3);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool wide = (data[0] & 1) != 0;
  const bool stops = (data[0] & 2) != 0;
  static constexpr uint32_t kBuffersKb[] = {1, 2, 64, 1};
  const size_t scriptLength = data[1] < size - 2 ? data[1] : size - 2;
  const uint8_t* script = data + 2;
  const std::string bytes(reinterpret_cast<const char*>(script + scriptLength),
                          size - 2 - scriptLength);

  const testkit::ReadBufferOption option(kBuffersKb[(data[0] >> 2) & 3]);
  const host::Document clean = host::ReadBytes(fuzz::FuzzFilter(), bytes);
  fuzz::Check(clean.ok, "the clean read could not be made");

  size_t next = 0;
  testkit::ScriptedFile file(bytes, wide, [&](testkit::FileOp op) {
    return next < scriptLength ? Behaviour(op, script[next++]) : testkit::FileAnswer{};
  });
  host::Recorder recorder;
  recorder.breaks = stops ? host::BreakScript::ByKind(1, 0) : host::BreakScript::Fixed(0);
  std::string error;
  auto instance = host::Instance::Create(fuzz::FuzzFilter(), &recorder, &error);
  fuzz::Check(instance != nullptr, "no instance");
  fuzz::Check(instance->Open(file.file()) == 0, "VwStreamOpen failed");
  instance->Section();

  // Every read that ends early uses up a script byte, and every other one reads an element on.
  bool finished = false;
  const size_t bound = 2 * (bytes.size() + scriptLength) + 16;
  for (size_t reads = 0; reads < bound && !finished; ++reads) {
    instance->Read();
    const host::OutputCall& last = recorder.calls.back();
    finished = last.id == SO_BREAK && last.args[0] == BREAK_END &&
               instance->GetData().pos == static_cast<int32_t>(bytes.size());
  }
  fuzz::Check(finished, "the document was not read to its end");
  // What a host reads, apart from where its reads began and ended.
  constexpr testkit::AlsoDropped kReadEnds{.endBreaks = true};
  fuzz::CheckSameCalls(testkit::WithoutReadStarts(recorder.calls, kReadEnds),
                       testkit::WithoutReadStarts(clean.calls, kReadEnds),
                       "a misbehaving host against a clean read");
  return 0;
}
