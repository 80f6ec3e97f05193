// Lookups in the exported markup tables. Both read PSTFInit afresh on every call: the block is
// writable data that a host may change, so nothing is copied, indexed or hashed ahead. They are
// inline because the tag reader makes one or two of them for every tag.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tq_pstf.h"

namespace pstf {

// A name as the tag reader found it, left where it lies (in the reader's buffer or a buffer of the
// tag reader's own): `length` bytes at `at`, which end before the name's first NUL, if it has one.
// Any byte from `at` up to `readable` may be loaded, which lets the word holding the name's last
// bytes be taken whole when it ends before `readable`.
struct NameRef {
  const uint8_t* at;
  size_t length;
  const uint8_t* readable;
};

namespace lookup {

// Names are compared eight bytes at a time, straight from where they lie: the entry's words from
// its fixed field, which is a whole number of words long, and the name's whole words from where
// the reader found it. Only the name's last, partial word is gathered, once per lookup, since
// loading it whole could read past the bytes the name may be read from.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte masks assume little-endian words");
static_assert(sizeof(PstfTagEntry::name) % 8 == 0 && sizeof(PstfTypeEntry::name) % 8 == 0);

inline uint64_t WordAt(const void* at) {
  uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// What every slot is tested against first: the word that holds the name's last bytes and the NUL
// after them, under the mask of those bytes. It tells most names apart by length and ending.
struct Probe {
  size_t words;  // whole words before that one
  uint64_t tail;
  uint64_t mask;
};

inline Probe ProbeOf(NameRef name) {
  const size_t words = name.length / 8;
  const size_t rest = name.length % 8;
  const uint8_t* const tailAt = name.at + 8 * words;
  uint64_t tail = 0;
  if (rest != 0) {
    if (name.readable - tailAt >= 8) {
      tail = WordAt(tailAt) & (~uint64_t{0} >> (64 - 8 * rest));
    } else {
      for (size_t i = rest; i-- > 0;) tail = tail << 8 | tailAt[i];
    }
  }
  return {words, tail, ~uint64_t{0} >> (56 - 8 * rest)};
}

inline bool WordsEqual(const char* field, const uint8_t* name, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    if (WordAt(field + 8 * i) != WordAt(name + 8 * i)) return false;
  }
  return true;
}

// The one search both tables share: slots 0 to count - 1 in order, the first whose name equals
// wins. Equality holds up to the first NUL of both sides: the field's bytes before `length` equal
// the name's and its byte at `length` is the NUL. A field without a NUL (a host may rewrite the
// block) ends at the field's end, and a count above the table's slots searches the slots and no
// further.
template <typename Entry, size_t Slots>
inline const Entry* FindFirst(const Entry (&entries)[Slots], uint32_t count, NameRef name) {
  constexpr size_t kField = sizeof entries[0].name;
  // The empty name equals no entry; one longer than the field equals none either.
  if (name.length == 0 || name.length > kField) return nullptr;
  const Entry* const stop = entries + (count < Slots ? count : Slots);
  if (name.length == kField) {
    for (const Entry* e = entries; e != stop; ++e) {
      if (WordsEqual(e->name, name.at, kField / 8)) return e;
    }
    return nullptr;
  }
  const Probe probe = ProbeOf(name);
  const auto equal = [&](const Entry* e) {
    return (WordAt(e->name + 8 * probe.words) & probe.mask) == probe.tail &&
           WordsEqual(e->name, name.at, probe.words);
  };
  // Two slots a round: most fail on their first word, so the loop's own steps weigh.
  const Entry* e = entries;
  for (; stop - e >= 2; e += 2) {
    if (equal(e)) return e;
    if (equal(e + 1)) return e + 1;
  }
  return e != stop && equal(e) ? e : nullptr;
}

}  // namespace lookup

// The first slot in use whose name equals `name`, or null. Results point into PSTFInit.
inline const PstfTagEntry* FindTag(uint32_t tagTable, NameRef name) {
  // Only tables 0 and 1 lie in the block; any other number acts as an empty table.
  if (tagTable >= PSTF_TAG_TABLE_COUNT) return nullptr;
  const PstfTagTable& t = PSTFInit.tagTables[tagTable];
  return lookup::FindFirst(t.entries, t.entryCount, name);
}

inline const PstfTypeEntry* FindType(NameRef name) {
  return lookup::FindFirst(PSTFInit.types.entries, PSTFInit.types.entryCount, name);
}

}  // namespace pstf
