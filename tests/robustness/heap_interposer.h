// A malloc family for the whole test process that forwards to the C library's allocator, counts the
// blocks that are live, and can make the k-th allocation from a chosen moment fail. Not built under
// AddressSanitizer or ThreadSanitizer, whose runtimes own the allocator.
#pragma once

#include <cstdint>

namespace tq::test {

bool HeapInterposerActive();
// The k-th allocation from now (malloc, calloc, realloc, the aligned kinds) returns null; 0
// disarms.
void FailHeapAllocation(uint64_t k);
// Allocations made since the last FailHeapAllocation call, failed ones included.
uint64_t HeapAllocationsSinceArmed();
// Blocks allocated and not yet freed, process-wide.
int64_t HeapLiveBlocks();

}  // namespace tq::test
