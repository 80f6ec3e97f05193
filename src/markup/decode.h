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
    EmitChar(p, ((lead & 0x1F) << 6) | (second & 0x3F));
    return true;
  }
  if (lead < 0xF0) {
    if (second == END_OF_INPUT || third == END_OF_INPUT) return false;
    EmitChar(p, ((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (third & 0x3F));
    return true;
  }
  // Four to eight leading one bits: a character beyond 16 bits, passed over whole.
  const int ones = __builtin_clz(~static_cast<unsigned>(lead) << 24 | 0x00FFFFFFu);
  SkipBytes(r, ones - 3);
  return false;
}

// The reader stands just after a `&`. Returns the entity's character, or the byte that followed the
// `&` when it begins no entity, or END_OF_INPUT when the input ends right after the `&`.
inline int DecodeEntity(PstfReader* r) {
  const int c = ReaderGet(r);
  switch (c) {
    case 'g': SkipBytes(r, 2); return '>';
    case 'l': SkipBytes(r, 2); return '<';
    case 'q': SkipBytes(r, 4); return '"';
    case 'a':
      if (ReaderGet(r) == 'm') {
        SkipBytes(r, 2);
        return '&';
      }
      SkipBytes(r, 3);
      return '\'';
    default: return c;
  }
}

}  // namespace pstf
