/*
 * Reduces the stream of output calls to one running hash, so that two runs can be compared without
 * storing their calls. InstallChecksum puts a routine from the checksum namespace in each slot of
 * kOutputRoutines and hands the CallChecksum over as user1. Each routine then packs its arguments
 * into 64-bit words and passes them to Fold, which updates the hash and the count in place.
 */
#include "tq/testkit/checksum.h"

#include <cstdio>
#include <cstdlib>

#include "tq/host/instance.h"
#include "tq/host/output.h"

namespace tq::testkit {

namespace {

// FNV-1a over 64-bit words: order-sensitive, a multiply and an xor per word.
inline void Fold(uintptr_t user1, uint64_t word) {
  // The state travels as an integer in user1, so the CallChecksum must outlive the calls made by
  // the instance.
  auto* s = reinterpret_cast<CallChecksum*>(user1);
  s->hash = (s->hash ^ word) * 0x100000001b3ull;
  // Goes up once per word folded: a Char adds 1, a FieldBegin adds 3.
  ++s->calls;
}

// The id takes the low 8 bits and the argument starts above it: character 0x41 gives 0x4100 | id.
// An id must stay below 256 to leave the argument's bits alone.
inline uint64_t Word(uint16_t id, uint64_t a) { return a << 8 | id; }

}  // namespace

namespace checksum {

#define TQ_CHECKSUM_ROUTINE __attribute__((noinline))

TQ_CHECKSUM_ROUTINE void Char(uint16_t ch, uintptr_t user1, uintptr_t /*user2*/) {
  Fold(user1, Word(SO_CHAR, ch));
}

TQ_CHECKSUM_ROUTINE int32_t Break(int32_t kind, int32_t zero, uintptr_t user1, uintptr_t) {
  // The kind goes through uint32_t so that a negative value is not sign-extended; it fills bits 8
  // to 39, and the second argument is mixed in from bit 40 up.
  Fold(user1, Word(SO_BREAK, static_cast<uint32_t>(kind)) ^ static_cast<uint64_t>(zero) << 40);
  return 0;
}

TQ_CHECKSUM_ROUTINE void LeadMark(int32_t one, uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_LEADMARK, static_cast<uint32_t>(one)));
}

TQ_CHECKSUM_ROUTINE void LeadCode(int32_t code, uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_LEADCODE, static_cast<uint32_t>(code)));
}

TQ_CHECKSUM_ROUTINE void FieldBegin(int32_t kind, uint32_t fieldNo, const int32_t* markCode,
                                    uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_FIELDBEGIN, static_cast<uint32_t>(kind)));
  Fold(user1, fieldNo);
  // A missing mark code folds as 64 one bits, which no real code can equal, since those are
  // widened from 32 bits. Even code -1 gives just 0xffffffff.
  Fold(user1, markCode != nullptr ? static_cast<uint32_t>(*markCode) : ~0ull);
}

TQ_CHECKSUM_ROUTINE void FieldEnd(int32_t kind, uint32_t fieldNo, uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_FIELDEND, static_cast<uint32_t>(kind)));
  Fold(user1, fieldNo);
}

TQ_CHECKSUM_ROUTINE void SectionStart(int32_t a, int32_t b, int32_t c, uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_SECTIONSTART, static_cast<uint32_t>(a)));
  // Two arguments share one word, b in the upper half and c in the lower: 1 and 2 give
  // 0x100000002.
  Fold(user1, static_cast<uint64_t>(static_cast<uint32_t>(b)) << 32 | static_cast<uint32_t>(c));
}

TQ_CHECKSUM_ROUTINE void StreamCode(uint32_t code, uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_STREAMCODE, code));
}

TQ_CHECKSUM_ROUTINE void ReadStart(int32_t one, int32_t zero, uintptr_t user1, uintptr_t) {
  Fold(user1, Word(SO_READSTART, static_cast<uint32_t>(one)) ^ static_cast<uint64_t>(zero) << 40);
}

}  // namespace checksum

// The cast only gives the routines a common type for storage; the caller has to call through the
// signature that belongs to the id.
SoRoutine ChecksumRoutineFor(uint16_t id) {
  switch (id) {
    case SO_CHAR: return reinterpret_cast<SoRoutine>(&checksum::Char);
    case SO_LEADMARK: return reinterpret_cast<SoRoutine>(&checksum::LeadMark);
    case SO_BREAK: return reinterpret_cast<SoRoutine>(&checksum::Break);
    case SO_SECTIONSTART: return reinterpret_cast<SoRoutine>(&checksum::SectionStart);
    case SO_FIELDBEGIN: return reinterpret_cast<SoRoutine>(&checksum::FieldBegin);
    case SO_FIELDEND: return reinterpret_cast<SoRoutine>(&checksum::FieldEnd);
    case SO_READSTART: return reinterpret_cast<SoRoutine>(&checksum::ReadStart);
    case SO_STREAMCODE: return reinterpret_cast<SoRoutine>(&checksum::StreamCode);
    case SO_LEADCODE: return reinterpret_cast<SoRoutine>(&checksum::LeadCode);
    default: return nullptr;
  }
}

void InstallChecksum(host::Instance& instance, CallChecksum* sum) {
  for (const host::OutputRoutine& r : host::kOutputRoutines) {
    const SoRoutine routine = ChecksumRoutineFor(r.id);
    // A routine the host knows and the checksum does not would leave its calls uncounted.
    if (routine == nullptr) {
      std::fprintf(stderr, "no checksum routine for %s\n", r.name);
      std::abort();
    }
    instance.SetRoutine(r.id, routine);
  }
  instance.SetUser(reinterpret_cast<uintptr_t>(sum), 0);
}

}  // namespace tq::testkit
