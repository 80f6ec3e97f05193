// A buffered byte reader over the host's file object, with one byte of push-back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tq_pstf.h"

inline constexpr int END_OF_INPUT = -1;

struct PstfReader {
  int32_t remaining;  // bytes not yet delivered, counting the one at cursor
  uint32_t count;     // valid bytes in the buffer; 0 while empty or at end of input
  int64_t start;      // file offset of buffer[0]; start + count is where the next Read begins
  const uint8_t* cursor;
  HostFile* file;
  uint8_t* buffer;
  uint32_t capacity;
  // A host Seek or Read failed in a refill: every get answers END_OF_INPUT without asking the host
  // until the next VwStreamRead or VwStreamSeek clears it, so a failure ends the call cleanly.
  bool failed;
  // A failure cut off the tail of a tag whose output was already made; the next read that resumes
  // at tailAt passes over the rest of that tag instead of reading it as text.
  bool tailPending;
  uint32_t tailAt;
};

// The fields the reader's algorithm works on come first, in this order, at their natural
// alignment; the robustness fields follow them.
static_assert(offsetof(PstfReader, remaining) == 0 && offsetof(PstfReader, count) == 4);
static_assert(offsetof(PstfReader, start) == 8 && offsetof(PstfReader, cursor) == 16);
static_assert(offsetof(PstfReader, file) == 24 && offsetof(PstfReader, buffer) == 32);
static_assert(offsetof(PstfReader, capacity) == 40 && offsetof(PstfReader, failed) == 44);
static_assert(sizeof(PstfReader::start) == 8, "the buffer's offset is kept in 64 bits");

namespace pstf {

// Takes the next buffer from the host; the slow half of ReaderGet.
int ReaderRefill(PstfReader* r);

// The per-byte path: a decrement, a sign test and a load.
inline int ReaderGet(PstfReader* r) {
  if (__builtin_expect(--r->remaining >= 0, 1)) return *r->cursor++;
  return ReaderRefill(r);
}

// Pushes back the value the immediately preceding get returned. After END_OF_INPUT it does nothing,
// so the reader stays at the end.
inline void ReaderUnget(PstfReader* r) {
  if (r->count == 0) return;
  ++r->remaining;
  --r->cursor;
}

// The 32-bit offset of the byte the next get would deliver (wraps modulo 2^32).
inline uint32_t ReaderPosition(const PstfReader* r) {
  return static_cast<uint32_t>(r->start) + r->count - static_cast<uint32_t>(r->remaining);
}

// The 64-bit offset of the byte the next get would deliver.
inline int64_t ReaderOffset(const PstfReader* r) {
  return r->start + r->count - static_cast<uint32_t>(r->remaining);
}

// The buffered bytes not yet delivered, [ReaderAhead, ReaderAheadEnd), for a reader that looks
// ahead without taking them; ReaderTakeTo then takes them up to `to` (or moves back to a byte of
// the buffer), as gets and push-backs would.
inline const uint8_t* ReaderAhead(const PstfReader* r) { return r->cursor; }
inline const uint8_t* ReaderAheadEnd(const PstfReader* r) { return r->cursor + r->remaining; }
inline void ReaderTakeTo(PstfReader* r, const uint8_t* to) {
  r->remaining -= static_cast<int32_t>(to - r->cursor);
  r->cursor = to;
}

// A host failure leaves the reader empty; this moves it back to `offset` without a host call, so a
// VwStreamTell and the next get both go on from there (a refill seeks when the host stands
// elsewhere).
inline void ReaderRewindAfterFailure(PstfReader* r, int64_t offset) {
  if (r->failed && r->count == 0) r->start = offset;
}

// Goes to a byte offset: from the buffer when the byte is in it, through the host otherwise.
// Returns 0, or -1 when the host's Seek failed.
int32_t ReaderSeek(PstfReader* r, uint32_t position);

}  // namespace pstf
