#include "support/heap_interposer.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace {

std::atomic<bool> gWatching{false};
std::atomic<uint64_t> gCountdown{0};
std::atomic<uint64_t> gAllocations{0};
std::atomic<uint64_t> gFrees{0};
std::atomic<const void*> gLastGiven{nullptr};
std::atomic<const void*> gLastFreed{nullptr};
std::atomic<int64_t> gLive{0};

#ifndef TQ_TEST_SANITIZER_ALLOCATOR
// Counts an allocation of the watch; true when it is the one that is to fail.
bool Strikes() {
  if (!gWatching.load(std::memory_order_relaxed)) return false;
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  uint64_t k = gCountdown.load();
  while (k != 0) {
    if (gCountdown.compare_exchange_weak(k, k - 1)) return k == 1;
  }
  return false;
}

void* Given(void* p) {
  if (p == nullptr) return p;
  ++gLive;
  if (gWatching.load(std::memory_order_relaxed)) gLastGiven = p;
  return p;
}
#endif

}  // namespace

namespace tq::test {

void ArmHeap(uint64_t failAt) {
  gWatching = false;
  gAllocations = 0;
  gFrees = 0;
  gLastGiven = nullptr;
  gLastFreed = nullptr;
  gCountdown = failAt;
  gWatching = true;
}

HeapWatch DisarmHeap() {
  gWatching = false;
  gCountdown = 0;
  return {gAllocations, gFrees, gLastGiven, gLastFreed};
}

int64_t HeapLiveBlocks() { return gLive; }

#ifdef TQ_TEST_SANITIZER_ALLOCATOR
bool HeapInterposerActive() { return false; }
#else
// A tool with an allocator of its own (valgrind, unless told to leave this one alone) replaces
// these functions too: then an allocation made in a watch is not counted.
bool HeapInterposerActive() {
  static const bool active = [] {
    void* (*volatile allocate)(size_t) = malloc;
    ArmHeap(0);
    void* p = allocate(16);
    const bool counted = DisarmHeap().allocations != 0;
    free(p);
    return counted;
  }();
  return active;
}
#endif

}  // namespace tq::test

#ifndef TQ_TEST_SANITIZER_ALLOCATOR

extern "C" {
// The C library's own allocator, beneath the names this file takes over.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) noexcept {
  if (Strikes()) return nullptr;
  return Given(__libc_malloc(n));
}

void* calloc(size_t n, size_t size) noexcept {
  if (Strikes()) return nullptr;
  return Given(__libc_calloc(n, size));
}

void* realloc(void* old, size_t n) noexcept {
  if (Strikes()) return nullptr;
  void* p = __libc_realloc(old, n);
  if (old == nullptr && p != nullptr) ++gLive;
  if (old != nullptr && n == 0 && p == nullptr) --gLive;
  return p;
}

void* memalign(size_t alignment, size_t n) noexcept {
  if (Strikes()) return nullptr;
  return Given(__libc_memalign(alignment, n));
}

void* aligned_alloc(size_t alignment, size_t n) noexcept { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) noexcept {
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void free(void* p) noexcept {
  if (p == nullptr) return;
  --gLive;
  if (gWatching.load(std::memory_order_relaxed)) {
    ++gFrees;
    gLastFreed = p;
  }
  __libc_free(p);
}
}

#endif
