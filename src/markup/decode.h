// The two decoders for elements that do not stand for themselves: UTF-8 sequences of two bytes or
// more, and the five character entities. Both are lenient: continuation bytes and the later
// letters of an entity are taken by count, not tested.
#pragma once

#include "input/reader.h"
#include "interface/output.h"

namespace pstf {

inline void SkipBytes(PstfReader* r, int n) {
  while (n-- > 0) ReaderGet(r);
}

// The character of a sequence of two or three bytes, from its lead byte and the low six bits of
// the bytes after it.
constexpr uint32_t CharOfTwo(uint32_t lead, uint32_t second) {
  return (lead & 0x1F) << 6 | (second & 0x3F);
}
constexpr uint32_t CharOfThree(uint32_t lead, uint32_t second, uint32_t third) {
  return (lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F);
}

// The lead byte is 0 or 128..255 and has been read; the reader stands just after it. Returns true
// when a character was sent.
inline bool DecodeMultiByte(const PstfProc* p, int lead) {
  // A NUL or a stray continuation byte begins no sequence: it is passed over alone, and whatever
  // follows it comes back to the read loop as elements of its own.
  if (lead < 0xC0) return false;

  PstfReader* r = p->data.reader;
  const int second = ReaderGet(r);
  const int third = ReaderGet(r);
  if (lead < 0xE0) {
    // Two bytes: the third begins the next element.
    ReaderUnget(r);
    if (second == END_OF_INPUT) return false;  // cut off by the end of input: nothing to assemble
    EmitChar(p, CharOfTwo(static_cast<uint32_t>(lead), static_cast<uint32_t>(second)));
    return true;
  }
  if (lead < 0xF0) {
    if (second == END_OF_INPUT || third == END_OF_INPUT) return false;
    EmitChar(p, CharOfThree(static_cast<uint32_t>(lead), static_cast<uint32_t>(second),
                            static_cast<uint32_t>(third)));
    return true;
  }
  // Four to eight leading one bits: a character beyond 16 bits, passed over whole.
  const int ones = __builtin_clz(~static_cast<unsigned>(lead) << 24 | 0x00FFFFFFu);
  SkipBytes(r, ones - 3);
  return false;
}

// What the letters after a `&` make: the character, and how many bytes after the `&` the entity
// takes (its later letters are taken by count, not tested). Only `a` needs the second letter. A
// byte that begins no entity stands for itself and takes only itself.
struct Entity {
  int ch;
  int length;
};

constexpr Entity EntityOf(int first, int second) {
  switch (first) {
    case 'g': return {'>', 3};
    case 'l': return {'<', 3};
    case 'q': return {'"', 5};
    case 'a': return second == 'm' ? Entity{'&', 4} : Entity{'\'', 5};
    default: return {first, 1};
  }
}

// The longest entity takes this many bytes after its `&`.
inline constexpr int MAX_ENTITY_LENGTH = 5;

// The reader stands just after a `&`. Returns the entity's character, or the byte that followed the
// `&` when it begins no entity, or END_OF_INPUT when the input ends right after the `&`.
inline int DecodeEntity(PstfReader* r) {
  const int first = ReaderGet(r);
  const int second = first == 'a' ? ReaderGet(r) : END_OF_INPUT;
  const Entity e = EntityOf(first, second);
  SkipBytes(r, e.length - (first == 'a' ? 2 : 1));
  return e.ch;
}

// The same decoders over an element whose bytes are all buffered, read where they lie: no host
// call comes before its character, so nothing can cut it and it needs no mark. They answer false,
// having taken nothing, when the bytes are not all there (or, for a lead byte, when it begins no
// sequence of two or three bytes); the decoders above then read it.
inline bool DecodeMultiByteBuffered(const PstfProc* p, uint32_t lead) {
  PstfReader* r = p->data.reader;
  // The two bytes after the lead: a two-byte sequence takes only the first, as DecodeMultiByte,
  // which reads the second too before it pushes it back.
  if (lead < 0xC0 || lead >= 0xF0 || r->remaining < 2) return false;
  const uint8_t* const at = ReaderAhead(r);
  if (lead < 0xE0) {
    ReaderTakeTo(r, at + 1);
    EmitChar(p, CharOfTwo(lead, at[0]));
  } else {
    ReaderTakeTo(r, at + 2);
    EmitChar(p, CharOfThree(lead, at[0], at[1]));
  }
  return true;
}

inline bool DecodeEntityBuffered(const PstfProc* p) {
  PstfReader* r = p->data.reader;
  if (r->remaining < MAX_ENTITY_LENGTH) return false;
  const uint8_t* const at = ReaderAhead(r);
  const Entity e = EntityOf(at[0], at[1]);
  ReaderTakeTo(r, at + e.length);
  EmitChar(p, static_cast<uint32_t>(e.ch));
  return true;
}

// The decoders again, for the read loop's plain characters: a lead of two or three bytes or a `&`,
// its bytes all buffered and read where they lie, decoded with no test on which it is.
struct Decoded {
  uint32_t ch;
  uint32_t length;  // bytes taken, the lead or `&` with them
};

// What may be decoded so: the leads of two and three bytes, and `&`. A table of its own: as a
// second half of the read loop's class table, addressed from the same register, the same loop
// read mail 1.3% slower (docs/performance.md).
inline constexpr struct BufferedLeadTable {
  uint8_t of[256];
  constexpr BufferedLeadTable() : of() {
    for (int b = 0xC0; b < 0xF0; ++b) of[b] = 1;
    of[uint8_t{'&'}] = 1;
  }
} kBufferedLead;

// An entity's character and its length after the `&` by its first letter, as EntityOf gives them
// for every second letter but the `m` of `&amp;`: ch | length << 16.
inline constexpr struct EntityFirstTable {
  uint32_t of[256];
  constexpr EntityFirstTable() : of() {
    for (int b = 0; b < 256; ++b) {
      const Entity e = EntityOf(b, 0);
      of[b] = static_cast<uint32_t>(e.ch) | static_cast<uint32_t>(e.length) << 16;
    }
  }
} kEntityFirst;

static_assert(kEntityFirst.of[uint8_t{'a'}] == ('\'' | 5u << 16) &&
              kEntityFirst.of[uint8_t{'q'}] == ('"' | 5u << 16));
static_assert(kEntityFirst.of[uint8_t{'x'}] == ('x' | 1u << 16) &&
              kEntityFirst.of[0xC3] == (0xC3 | 1u << 16));

// `lead` is one that kBufferedLead marks; `second` and `third` the two bytes after it. Written as
// masks and shifts: as tests on the kind, gcc makes them branches.
inline Decoded DecodeBuffered(uint32_t lead, uint32_t second, uint32_t third) {
  // A lead of three bytes is 0xE0 to 0xEF, of two 0xC0 to 0xDF: bit 5 tells them apart.
  const uint32_t three = lead >> 5 & 1;
  const uint32_t high = (lead & (0x1Fu >> three)) << 6 | (second & 0x3F);
  const uint32_t sequence = high << (6 * three) | (third & 0x3F & (0u - three));
  // `&a` is `&apos;` unless an `m` follows: then `&amp;`, one letter shorter.
  const uint32_t entity = kEntityFirst.of[second];
  const uint32_t amp = static_cast<uint32_t>(second == 'a') & static_cast<uint32_t>(third == 'm');
  const uint32_t entityCh = (entity & 0xFFFF) ^ ((uint32_t{'\''} ^ '&') & (0u - amp));
  const uint32_t entityLength = (entity >> 16) - amp + 1;
  const uint32_t isEntity = 0u - static_cast<uint32_t>(lead == '&');
  return {(entityCh & isEntity) | (sequence & ~isEntity),
          (entityLength & isEntity) | ((2 + three) & ~isEntity)};
}

}  // namespace pstf
