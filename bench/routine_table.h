// The host's nine routines as the floor and the peer parser reach them: through pointers held in
// memory that the optimiser cannot see through, so every call stays an indirect call as the
// filter's are. One table per kind of routine: the checksum, which proves that two readers made the
// same calls, and the tally, which times them.
#pragma once

#include <cstdint>

#include "tq/testkit/checksum.h"
#include "tq/testkit/tally.h"

namespace tq::bench {

struct RoutineTable {
  void (*charFn)(uint16_t, uintptr_t, uintptr_t);
  int32_t (*breakFn)(int32_t, int32_t, uintptr_t, uintptr_t);
  void (*leadMark)(int32_t, uintptr_t, uintptr_t);
  void (*leadCode)(int32_t, uintptr_t, uintptr_t);
  void (*fieldBegin)(int32_t, uint32_t, const int32_t*, uintptr_t, uintptr_t);
  void (*fieldEnd)(int32_t, uint32_t, uintptr_t, uintptr_t);
  void (*sectionStart)(int32_t, int32_t, int32_t, uintptr_t, uintptr_t);
  void (*streamCode)(uint32_t, uintptr_t, uintptr_t);
  void (*readStart)(int32_t, int32_t, uintptr_t, uintptr_t);
};

enum class Routines { Checksum, Tally };

// The table of `kind`, read through a volatile pointer.
const RoutineTable& TableOf(Routines kind);

}  // namespace tq::bench
