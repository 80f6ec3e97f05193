// Stand-in for the host's handle-based memory: a handle names a record that owns a heap block.
#include <atomic>
#include <cstdlib>

#include "tq/standin/switches.h"
#include "tq_pstf.h"

namespace {

constexpr uint64_t kMagic = 0x48444e4c54514bull;

// A handle is the address of one of these, carried as an integer. The record owns its block, and
// the two are allocated and freed together.
struct HandleRecord {
  uint64_t magic;
  void* block;
};

std::atomic<uint64_t> gAlloc{0}, gLock{0}, gUnlock{0}, gFree{0};
std::atomic<int64_t> gLive{0};
std::atomic<uint32_t> gFailAlloc{0}, gFailLock{0};

// Counts a fault down; true on the call that is to fail.
bool Strikes(std::atomic<uint32_t>& countdown) {
  uint32_t k = countdown.load();
  while (k != 0) {
    // A failed exchange reloads k with the current value, so racing callers each take a step of
    // their own. Armed with 3, the calls see 3, 2 and 1; the third returns true and leaves 0,
    // which disarms the fault.
    if (countdown.compare_exchange_weak(k, k - 1)) return k == 1;
  }
  return false;
}

HandleRecord* Record(uintptr_t handle) {
  auto* h = reinterpret_cast<HandleRecord*>(handle);
  if (h == nullptr || h->magic != kMagic) std::abort();  // a handle this host never gave
  return h;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uintptr_t SYSNativeAlloc(size_t size) {
  ++gAlloc;
  if (Strikes(gFailAlloc)) return 0;
  auto* h = static_cast<HandleRecord*>(std::malloc(sizeof(HandleRecord)));
  if (h == nullptr) return 0;
  // malloc(0) may return null, which would read as a failure here; asking for one byte keeps null
  // for a real shortage.
  h->block = std::malloc(size == 0 ? 1 : size);
  if (h->block == nullptr) {
    std::free(h);
    return 0;
  }
  h->magic = kMagic;
  ++gLive;
  return reinterpret_cast<uintptr_t>(h);
}

__attribute__((visibility("default"))) void* SYSNativeLock(uintptr_t handle) {
  ++gLock;
  HandleRecord* h = Record(handle);
  // The handle is checked first, so a bad one aborts without using up an armed fault.
  if (Strikes(gFailLock)) return nullptr;
  return h->block;
}

__attribute__((visibility("default"))) int32_t SYSNativeUnlock(uintptr_t handle) {
  ++gUnlock;
  Record(handle);
  return 0;
}

__attribute__((visibility("default"))) int32_t SYSNativeFree(uintptr_t handle) {
  ++gFree;
  HandleRecord* h = Record(handle);
  h->magic = 0;
  std::free(h->block);
  std::free(h);
  --gLive;
  return 0;
}

__attribute__((visibility("default"))) void TqCoreFailAllocation(uint32_t k) { gFailAlloc = k; }
__attribute__((visibility("default"))) void TqCoreFailLock(uint32_t k) { gFailLock = k; }

__attribute__((visibility("default"))) void TqCoreGetCounts(TqCoreCounts* c) {
  c->alloc = gAlloc;
  c->lock = gLock;
  c->unlock = gUnlock;
  c->free = gFree;
  c->live = gLive;
}

__attribute__((visibility("default"))) void TqCoreResetCounts(void) {
  // gLive keeps its value: blocks still held from before the reset are subtracted when they are
  // freed, and would take a zeroed count below 0.
  gAlloc = 0;
  gLock = 0;
  gUnlock = 0;
  gFree = 0;
}

}  // extern "C"
