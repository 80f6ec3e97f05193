/*
 * Each allocation entry point asks Strikes first, which counts the call and decides whether it
 * returns null without reaching the C library. Calls that pass go on to the __libc_ functions, and
 * gLive follows the blocks gained and released. The counters are atomic because any thread of the
 * process may allocate. Under a sanitizer the replacements are compiled out and gLive stays 0.
 */
#include "heap_interposer.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TQ_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define TQ_SANITIZER_ALLOCATOR 1
#endif
#endif

namespace {

std::atomic<uint64_t> gCountdown{0};
std::atomic<uint64_t> gSinceArmed{0};
std::atomic<int64_t> gLive{0};

#ifndef TQ_SANITIZER_ALLOCATOR
// True when this allocation is the one that is to fail.
bool Strikes() {
  gSinceArmed.fetch_add(1, std::memory_order_relaxed);
  uint64_t k = gCountdown.load();
  // The call that takes the countdown from 1 to 0 fails: with k = 3, two calls pass and the third
  // strikes, leaving it disarmed. A failed exchange reloads k, so two threads never take the same
  // step.
  while (k != 0) {
    if (gCountdown.compare_exchange_weak(k, k - 1)) return k == 1;
  }
  return false;
}
#endif

}  // namespace

namespace tq::test {

#ifdef TQ_SANITIZER_ALLOCATOR
bool HeapInterposerActive() { return false; }
#else
bool HeapInterposerActive() { return true; }
#endif

void FailHeapAllocation(uint64_t k) {
  gSinceArmed = 0;
  gCountdown = k;
}
uint64_t HeapAllocationsSinceArmed() { return gSinceArmed; }
int64_t HeapLiveBlocks() { return gLive; }

}  // namespace tq::test

#ifndef TQ_SANITIZER_ALLOCATOR

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
  if (Strikes()) return nullptr;
  void* p = __libc_malloc(n);
  if (p != nullptr) ++gLive;
  return p;
}

void* calloc(size_t n, size_t size) {
  if (Strikes()) return nullptr;
  void* p = __libc_calloc(n, size);
  if (p != nullptr) ++gLive;
  return p;
}

void* realloc(void* old, size_t n) {
  if (Strikes()) return nullptr;
  void* p = __libc_realloc(old, n);
  // Resizing a live block leaves the count unchanged. A null result for a nonzero size also leaves
  // it unchanged, since old is still allocated.
  if (old == nullptr && p != nullptr) ++gLive;
  if (old != nullptr && n == 0 && p == nullptr) --gLive;
  return p;
}

void* memalign(size_t alignment, size_t n) {
  if (Strikes()) return nullptr;
  void* p = __libc_memalign(alignment, n);
  if (p != nullptr) ++gLive;
  return p;
}

void* aligned_alloc(size_t alignment, size_t n) { return memalign(alignment, n); }

int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = memalign(alignment, n);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}

void free(void* p) {
  if (p == nullptr) return;
  --gLive;
  __libc_free(p);
}
}

#endif
