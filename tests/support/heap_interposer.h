// A malloc family for the whole test process that forwards to the C library's allocator, counts the
// blocks that are live, and within a watch makes one chosen allocation fail and notes what was
// allocated and freed. A binary links it to make the filter's allocations fail: the filter, loaded
// later, binds to the first malloc in the process, this one.
//
// It is not built where a sanitizer's runtime owns the allocator (AddressSanitizer,
// ThreadSanitizer, MemorySanitizer), and a tool that brings its own allocator can displace it at
// run time; then HeapInterposerActive() is false and nothing can be made to fail.
#pragma once

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define TQ_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TQ_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TQ_TEST_TSAN 1
#endif
#endif
#if defined(TQ_TEST_ASAN) || defined(TQ_TEST_TSAN)
#define TQ_TEST_SANITIZER_ALLOCATOR 1
#endif

namespace tq::test {

// True when the allocations of this process go through the interposer.
bool HeapInterposerActive();

// What a watch saw, from ArmHeap to DisarmHeap.
struct HeapWatch {
  uint64_t allocations = 0;  // malloc, calloc, realloc and the aligned kinds; failed ones included
  uint64_t frees = 0;        // free of a block (not of null)
  const void* lastGiven = nullptr;
  const void* lastFreed = nullptr;
};

// Starts a watch in which the `failAt`-th allocation (1: the next) returns null; 0 fails none.
void ArmHeap(uint64_t failAt);
// Ends the watch and gives what it saw.
HeapWatch DisarmHeap();

// Blocks allocated and not yet freed, process-wide.
int64_t HeapLiveBlocks();

}  // namespace tq::test
