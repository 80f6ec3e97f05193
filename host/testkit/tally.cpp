/*
 * Adds the arguments of output calls, many of them shifted, to the sum of a CallTally whose
 * address travels in user1. InstallTally looks up a routine for every entry of
 * host::kOutputRoutines, sets it on the instance and then hands over the address. The tally must
 * therefore outlive the calls made through that instance.
 */
#include "tq/testkit/tally.h"

#include <cstdio>
#include <cstdlib>

#include "tq/host/instance.h"
#include "tq/host/output.h"

namespace tq::testkit {

namespace {

inline void Add(uintptr_t user1, uint64_t value) {
  reinterpret_cast<CallTally*>(user1)->sum += value;
}

}  // namespace

namespace tally {

// Real call targets, never inlined into a reader of the test kit's own.
#define TQ_TALLY_ROUTINE __attribute__((noinline))

TQ_TALLY_ROUTINE void Char(uint16_t ch, uintptr_t user1, uintptr_t) { Add(user1, ch); }

TQ_TALLY_ROUTINE int32_t Break(int32_t kind, int32_t, uintptr_t user1, uintptr_t) {
  // The shift lifts a paragraph break (kind 1) to 65536, above any single 16-bit character.
  Add(user1, static_cast<uint32_t>(kind) << 16);
  return 0;
}

TQ_TALLY_ROUTINE void LeadMark(int32_t one, uintptr_t user1, uintptr_t) {
  Add(user1, static_cast<uint32_t>(one) << 20);
}

TQ_TALLY_ROUTINE void LeadCode(int32_t code, uintptr_t user1, uintptr_t) {
  // Cast to uint32_t first, so a negative code is not sign-extended into the upper half, and
  // widened before the shift, so its high bits are kept.
  Add(user1, static_cast<uint64_t>(static_cast<uint32_t>(code)) << 24);
}

TQ_TALLY_ROUTINE void FieldBegin(int32_t kind, uint32_t fieldNo, const int32_t* markCode,
                                 uintptr_t user1, uintptr_t) {
  // The mark code itself is read now and its address is not kept, because the cell is gone once
  // the call returns.
  Add(user1, (static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 28) + fieldNo +
                 static_cast<uint32_t>(*markCode));
}

TQ_TALLY_ROUTINE void FieldEnd(int32_t kind, uint32_t fieldNo, uintptr_t user1, uintptr_t) {
  Add(user1, (static_cast<uint64_t>(static_cast<uint32_t>(kind)) << 32) + fieldNo);
}

TQ_TALLY_ROUTINE void SectionStart(int32_t a, int32_t b, int32_t c, uintptr_t user1, uintptr_t) {
  Add(user1, static_cast<uint64_t>(static_cast<uint32_t>(a + b + c)) << 36);
}

TQ_TALLY_ROUTINE void StreamCode(uint32_t code, uintptr_t user1, uintptr_t) {
  Add(user1, static_cast<uint64_t>(code) << 8);
}

TQ_TALLY_ROUTINE void ReadStart(int32_t one, int32_t zero, uintptr_t user1, uintptr_t) {
  Add(user1, static_cast<uint64_t>(static_cast<uint32_t>(one + zero)) << 40);
}

}  // namespace tally

// The casts only erase each signature to fit SoRoutine; a caller must convert back to the id's own
// type before the call. An id without a tally routine gives null.
SoRoutine TallyRoutineFor(uint16_t id) {
  switch (id) {
    case SO_CHAR: return reinterpret_cast<SoRoutine>(&tally::Char);
    case SO_LEADMARK: return reinterpret_cast<SoRoutine>(&tally::LeadMark);
    case SO_BREAK: return reinterpret_cast<SoRoutine>(&tally::Break);
    case SO_SECTIONSTART: return reinterpret_cast<SoRoutine>(&tally::SectionStart);
    case SO_FIELDBEGIN: return reinterpret_cast<SoRoutine>(&tally::FieldBegin);
    case SO_FIELDEND: return reinterpret_cast<SoRoutine>(&tally::FieldEnd);
    case SO_READSTART: return reinterpret_cast<SoRoutine>(&tally::ReadStart);
    case SO_STREAMCODE: return reinterpret_cast<SoRoutine>(&tally::StreamCode);
    case SO_LEADCODE: return reinterpret_cast<SoRoutine>(&tally::LeadCode);
    default: return nullptr;
  }
}

void InstallTally(host::Instance& instance, CallTally* tally) {
  for (const host::OutputRoutine& r : host::kOutputRoutines) {
    const SoRoutine routine = TallyRoutineFor(r.id);
    // A routine the host knows and the tally does not would leave its calls uncounted.
    if (routine == nullptr) {
      std::fprintf(stderr, "no tally routine for %s\n", r.name);
      std::abort();
    }
    instance.SetRoutine(r.id, routine);
  }
  // The second word is 0 because the tally routines ignore user2.
  instance.SetUser(reinterpret_cast<uintptr_t>(tally), 0);
}

}  // namespace tq::testkit
