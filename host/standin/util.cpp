// Stand-in for the host's utility library: global options, of which the filter asks one.
#include <atomic>
#include <cstring>

#include "tq/standin/switches.h"
#include "tq_pstf.h"

namespace {

// Larger than any uint32_t the setter takes, so every size, 0 included, stays distinct from the
// unavailable state.
constexpr uint64_t kUnavailable = UINT64_MAX;
std::atomic<uint64_t> gReadBufferKb{kUnavailable};
std::atomic<uint64_t> gCalls{0};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int32_t UTGetGlobalOption(uint32_t option, void* value,
                                                                 uint32_t* size) {
  ++gCalls;
  // Loaded once, so the value tested is the value answered even if another thread changes the
  // option in between.
  const uint64_t kb = gReadBufferKb;
  if (option != READ_BUFFER_OPTION || kb == kUnavailable || value == nullptr || size == nullptr ||
      *size < sizeof(uint32_t)) {
    return -1;
  }
  const uint32_t v = static_cast<uint32_t>(kb);
  // Copied bytewise because value comes with no type or alignment; size carries the capacity in
  // and 4 out.
  std::memcpy(value, &v, sizeof v);
  *size = sizeof v;
  return 0;
}

__attribute__((visibility("default"))) void TqUtilSetReadBufferKb(uint32_t kilobytes) {
  gReadBufferKb = kilobytes;
}

__attribute__((visibility("default"))) void TqUtilClearReadBufferOption(void) {
  gReadBufferKb = kUnavailable;
}

__attribute__((visibility("default"))) uint64_t TqUtilOptionCalls(void) { return gCalls; }

}  // extern "C"
