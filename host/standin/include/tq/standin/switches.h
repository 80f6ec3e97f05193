/*
 * Controls of the stand-in host libraries libtq_core.so and libtq_util.so, for the programs that
 * load the filter with them: tests, tools, fuzzers and benchmarks. Safe to call from any thread.
 */
#ifndef TQ_STANDIN_SWITCHES_H
#define TQ_STANDIN_SWITCHES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TqCoreCounts {
  uint64_t alloc; /* SYSNativeAlloc calls, failed ones included */
  uint64_t lock;
  uint64_t unlock;
  uint64_t free;
  int64_t live; /* blocks allocated and not yet freed */
} TqCoreCounts;

/* The k-th SYSNativeAlloc from now gives no handle (1: the next one); 0 clears the fault. */
void TqCoreFailAllocation(uint32_t k);
/* The k-th SYSNativeLock from now gives no address; 0 clears the fault. */
void TqCoreFailLock(uint32_t k);
void TqCoreGetCounts(TqCoreCounts* counts);
void TqCoreResetCounts(void);

/* READ_BUFFER_OPTION answers `kilobytes`; after TqUtilClearReadBufferOption it is unavailable. */
void TqUtilSetReadBufferKb(uint32_t kilobytes);
void TqUtilClearReadBufferOption(void);
uint64_t TqUtilOptionCalls(void);

#ifdef __cplusplus
}
#endif

#endif
