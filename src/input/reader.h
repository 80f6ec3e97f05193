// A buffered byte reader over the host's file object, with one byte of push-back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tq_pstf.h"

inline constexpr int END_OF_INPUT = -1;

// The largest buffer the reader can count: `remaining` is a signed 32-bit number that must hold
// every count a Read can give. The host asks for kilobytes, so this is the last whole kilobyte
// below 2 GiB.
inline constexpr uint32_t MAX_READ_BUFFER = (uint32_t{INT32_MAX} >> 10) << 10;

// Why a get answers END_OF_INPUT without asking the host for the rest of a VwStreamRead.
enum PstfHalt : uint8_t {
  PSTF_READING = 0,      // the host is asked at every refill
  PSTF_HALT_AT_END = 1,  // the host's Read gave 0 bytes: the end of input
  PSTF_HALT_FAILED = 2,  // a host routine failed, or a seek it needs cannot be expressed
};

// The buffer holds one byte more than `capacity`: the byte just after the valid ones is always
// READER_STOP_BYTE, and so is the one an empty reader's cursor points at. A scan for bytes of some
// kind that READER_STOP_BYTE is not then needs no count: it stops at the end of the buffered bytes
// by itself (the read loop's run of plain characters). The host's Read is never given that byte.
inline constexpr uint8_t READER_STOP_BYTE = 0;

struct PstfReader {
  int32_t remaining;  // bytes not yet delivered, counting the one at cursor
  uint32_t count;     // valid bytes in the buffer; 0 while empty or at end of input
  int64_t start;      // file offset of buffer[0]; start + count is where the next Read begins
  const uint8_t* cursor;
  HostFile* file;
  uint8_t* buffer;
  uint32_t capacity;
  // The host-failure protocol below.
  PstfHalt halt;
  bool rewindToMark;  // the call ends with the reader back at `mark`
  bool tailPending;   // a tag's tail was cut at tailAt after its output was made
  uint32_t tailAt;
  int64_t mark;  // offset of the first byte of the element being read
  // Where the host's file stands as far as the reader's own calls tell, or -1 when they do not.
  // Beyond 4 GiB a host without 64-bit routines can be followed only this way.
  int64_t hostAt;
};

// The fields the reader's algorithm works on come first, in this order, at their natural
// alignment; the protocol's fields follow them.
static_assert(offsetof(PstfReader, remaining) == 0 && offsetof(PstfReader, count) == 4);
static_assert(offsetof(PstfReader, start) == 8 && offsetof(PstfReader, cursor) == 16);
static_assert(offsetof(PstfReader, file) == 24 && offsetof(PstfReader, buffer) == 32);
static_assert(offsetof(PstfReader, capacity) == 40 && offsetof(PstfReader, halt) == 44);
static_assert(sizeof(PstfReader::start) == 8, "the buffer's offset is kept in 64 bits");
static_assert(MAX_READ_BUFFER == 2147482624u && MAX_READ_BUFFER - 1 <= uint32_t{INT32_MAX},
              "every count up to the largest buffer fits `remaining`");

namespace pstf {

// No byte buffered: the state after opening, a seek that went to the host, and the end of input.
inline void ReaderMakeEmpty(PstfReader* r) {
  r->count = 0;
  r->remaining = 0;
  r->cursor = r->buffer + r->capacity;  // READER_STOP_BYTE, set when the buffer was made
}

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

// Goes to a byte offset: from the buffer when the byte is in it, through the host otherwise.
// Returns 0, or -1 when the host's Seek failed.
int32_t ReaderSeek(PstfReader* r, uint32_t position);

// The host-failure protocol.
//
// The interface reads a failing host routine as the end of input and asks again at the next get.
// Inside an element that would cut it short and read its rest as text, so instead a failure
// (a Read, Seek or Seek64 that fails in a refill, or a seek past 4 GiB the host cannot be given)
// halts the VwStreamRead that meets it: every later get of that call answers END_OF_INPUT without
// asking the host, so the call ends with BREAK_END, and the next VwStreamRead or VwStreamSeek asks
// again. So that all calls together carry exactly the output of a read without the failure, the
// element the failure struck is read again or passed over:
//  - one cut before it made its output is read again whole: it marked its first byte
//    (ReaderMarkElement) and, cut (ReaderElementCut), the call ends with the reader back there,
//    which `pos` then names;
//  - a tag cut after its output was made notes its tail (ReaderNoteTail); the next read, if it
//    begins exactly there, passes over the rest of the tag (ReaderTakeTail) instead of reading it
//    as text.
// A Read of 0 bytes is the end of input, as the interface says: it halts the call too, so that the
// call ends there with BREAK_END, but nothing is read again or passed over.

// Begins a VwStreamRead or VwStreamSeek: the host is asked again, from `position` on.
int32_t ReaderStartRead(PstfReader* r, uint32_t position);

// The byte just taken begins an element that a failure may cut.
inline void ReaderMarkElement(PstfReader* r) { r->mark = ReaderOffset(r) - 1; }

// True when a host failure cut the marked element; the call then ends with the reader back at its
// first byte. Asked once the element is over, by an element that made no output.
inline bool ReaderElementCut(PstfReader* r) {
  if (r->halt != PSTF_HALT_FAILED) return false;
  r->rewindToMark = true;
  return true;
}

// A tag whose output was made is over; if a failure cut its tail, the next read passes over it.
inline void ReaderNoteTail(PstfReader* r) {
  if (r->halt != PSTF_HALT_FAILED) return;
  r->tailPending = true;
  r->tailAt = ReaderPosition(r);
}

// True when the previous read left a tail exactly where this one begins (a host that put back
// other save data goes on from there instead); the tail is then this caller's to pass over.
inline bool ReaderTakeTail(PstfReader* r) {
  if (!r->tailPending) return false;
  r->tailPending = false;
  return ReaderPosition(r) == r->tailAt;
}

// Ends a VwStreamRead: back at the start of a cut element if there is one. Returns the position
// to save in `pos`.
inline uint32_t ReaderEndRead(PstfReader* r) {
  // A failure leaves the reader empty, so moving `start` moves it without a host call; a
  // VwStreamTell and the next get both go on from there (a refill seeks when the host stands
  // elsewhere).
  if (r->rewindToMark && r->count == 0) r->start = r->mark;
  r->rewindToMark = false;
  return ReaderPosition(r);
}

}  // namespace pstf
