// Output routines that cost next to nothing, for timing a reader by the calls it makes: each adds
// what it is given into a running sum. Unlike the checksum routines (checksum.h), whose multiply
// chains one call to the next through memory and so sets the pace of any reader that calls them,
// a tally's add leaves the reader's own work to show. The sum tells little about the order of
// the calls, so a benchmark compares checksums apart from its timing to show that two readers made
// the same calls, and the tally only as a check that a timed run did the whole work.
#pragma once

#include <cstdint>

#include "tq_pstf.h"

namespace tq::host {
class Instance;
}  // namespace tq::host

namespace tq::testkit {

struct CallTally {
  uint64_t sum = 0;
  bool operator==(const CallTally&) const = default;
};

// The tally routine for `id` (one of host::kOutputRoutines), as VwSetSoRtn takes it; the break
// routine answers 0, so one VwStreamRead reads a whole document.
SoRoutine TallyRoutineFor(uint16_t id);

// Installs the nine tally routines and points user1 at `tally` (user2 becomes 0).
void InstallTally(host::Instance& instance, CallTally* tally);

// The typed routines, for readers of their own (the floor, a peer) that call them directly.
namespace tally {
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
}  // namespace tally

}  // namespace tq::testkit
