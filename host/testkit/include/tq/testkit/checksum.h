// Output routines that fold every call into a running checksum, for runs too long or too fast to
// record: benchmarks, instruction counts and streams of many gigabytes.
//
// The routines find their state through the user words: user1 holds the address of a CallChecksum,
// so they need no thread_local sink and cost a few instructions each. They are real call targets
// in the test kit, which the filter, the floor and the peers all reach through a pointer.
#pragma once

#include <cstdint>

#include "tq_pstf.h"

namespace tq::host {
class Instance;
}  // namespace tq::host

namespace tq::testkit {

struct CallChecksum {
  uint64_t hash = 0xcbf29ce484222325ull;
  uint64_t calls = 0;  // words folded: one per call, more for calls with several arguments
  bool operator==(const CallChecksum&) const = default;
};

// The checksum routine for `id` (one of host::kOutputRoutines), as VwSetSoRtn takes it. Every
// routine folds its id and its own arguments (the value in the markCode cell for SO_FIELDBEGIN);
// the break routine answers 0, so one VwStreamRead reads a whole document.
SoRoutine ChecksumRoutineFor(uint16_t id);

// Installs the nine checksum routines and points user1 at `sum` (user2 becomes 0).
void InstallChecksum(host::Instance& instance, CallChecksum* sum);

// The typed routines, for hosts of their own (a peer parser) that call them directly.
namespace checksum {
void Char(uint16_t ch, uintptr_t user1, uintptr_t user2);
int32_t Break(int32_t kind, int32_t zero, uintptr_t user1, uintptr_t user2);
void LeadMark(int32_t one, uintptr_t user1, uintptr_t user2);
void LeadCode(int32_t code, uintptr_t user1, uintptr_t user2);
void FieldBegin(int32_t kind, uint32_t fieldNo, const int32_t* markCode, uintptr_t user1,
                uintptr_t user2);
void FieldEnd(int32_t kind, uint32_t fieldNo, uintptr_t user1, uintptr_t user2);
void SectionStart(int32_t a, int32_t b, int32_t c, uintptr_t user1, uintptr_t user2);
void StreamCode(uint32_t code, uintptr_t user1, uintptr_t user2);
void ReadStart(int32_t one, int32_t zero, uintptr_t user1, uintptr_t user2);
}  // namespace checksum

}  // namespace tq::testkit
