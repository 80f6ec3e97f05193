// The stand-ins' process-wide switches, each owned by a guard for as long as a test needs it. The
// guard's end puts its switch back at rest (the read-buffer option unavailable, no memory fault
// armed), so a test that stops early at a failed ASSERT leaves nothing set for the tests after it.
#pragma once

#include <cstdint>

#include "tq/standin/switches.h"

namespace tq::testkit {

// READ_BUFFER_OPTION while the guard lives: unavailable until Set, and again after Clear.
class ReadBufferOption {
 public:
  ReadBufferOption() { Clear(); }
  explicit ReadBufferOption(uint32_t kilobytes) { Set(kilobytes); }
  ~ReadBufferOption() { Clear(); }
  ReadBufferOption(const ReadBufferOption&) = delete;
  ReadBufferOption& operator=(const ReadBufferOption&) = delete;

  void Set(uint32_t kilobytes) { TqUtilSetReadBufferKb(kilobytes); }
  void Clear() { TqUtilClearReadBufferOption(); }
};

// The host memory routines' faults while the guard lives: none until one is armed.
class HostMemoryFaults {
 public:
  HostMemoryFaults() { Disarm(); }
  ~HostMemoryFaults() { Disarm(); }
  HostMemoryFaults(const HostMemoryFaults&) = delete;
  HostMemoryFaults& operator=(const HostMemoryFaults&) = delete;

  // The k-th SYSNativeAlloc (or SYSNativeLock) from now fails; 0 disarms it.
  void FailAllocation(uint32_t k) { TqCoreFailAllocation(k); }
  void FailLock(uint32_t k) { TqCoreFailLock(k); }
  void Disarm() {
    TqCoreFailAllocation(0);
    TqCoreFailLock(0);
  }
};

}  // namespace tq::testkit
