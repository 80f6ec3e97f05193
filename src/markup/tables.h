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
// The byte just after it may be loaded too: wherever a name is read, some byte ended it (the one
// that stopped the reading, or the NUL after it in the tag reader's buffers).
struct NameRef {
  const uint8_t* at;
  size_t length;
};

namespace lookup {

// Names are compared straight from where they lie, against the slots' fixed fields, which are a
// whole number of words long: a field is always loaded in whole words or windows inside it, the
// name only within its length.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "byte masks assume little-endian words");
static_assert(sizeof(PstfTagEntry::name) % 8 == 0 && sizeof(PstfTypeEntry::name) % 8 == 0);

inline uint64_t WordAt(const void* at) {
  uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

template <typename Window>
inline Window WindowAt(const void* at) {
  Window w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// The first `n` bytes of a field and a name agree. Loads n bytes of each, or a whole window when n
// is shorter: a window's bytes of the name must then be loadable.
template <typename Window>
inline bool PrefixEqual(const char* field, const uint8_t* name, size_t n) {
  if (n == 0) return true;
  if (n < sizeof(Window)) {
    const Window mask = static_cast<Window>(~Window{0} >> (8 * (sizeof(Window) - n)));
    return ((WindowAt<Window>(field) ^ WindowAt<Window>(name)) & mask) == 0;
  }
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (WordAt(field + i) != WordAt(name + i)) return false;
  }
  // The last, partial word: the eight bytes that end at n, which overlap those already compared.
  return i == n || WordAt(field + n - 8) == WordAt(name + n - 8);
}

// The first of the slots [entries, stop) whose field holds the name and its NUL, found by the
// window of sizeof(Window) bytes that ends with the NUL, then the bytes before it.
template <typename Window, typename Entry>
inline const Entry* FindByWindow(const Entry* entries, size_t slots, NameRef name) {
  constexpr size_t kTail = sizeof(Window) - 1;  // the name's bytes in the window
  const size_t at = name.length - kTail;
  // The byte after the name stands in for its NUL, under the mask.
  const Window window = WindowAt<Window>(name.at + at) & (~Window{0} >> 8);
  const auto equal = [&](const Entry* e) {
    return WindowAt<Window>(e->name + at) == window && PrefixEqual<Window>(e->name, name.at, at);
  };
  // Four slots a round, counted down: the loop's own steps weigh against one compare a slot.
  const Entry* e = entries;
  for (size_t rounds = slots / 4; rounds != 0; --rounds, e += 4) {
    if (equal(e)) return e;
    if (equal(e + 1)) return e + 1;
    if (equal(e + 2)) return e + 2;
    if (equal(e + 3)) return e + 3;
  }
  for (size_t rest = slots % 4; rest != 0; --rest, ++e) {
    if (equal(e)) return e;
  }
  return nullptr;
}

// The one search both tables share: slots 0 to count - 1 in order, the first whose name equals
// wins. Equality holds up to the first NUL of both sides: the field's bytes before `length` equal
// the name's and its byte at `length` is the NUL. A field without a NUL (a host may rewrite the
// block) ends at the field's end, and a count above the table's slots searches the slots and no
// further.
template <typename Entry, size_t Slots>
__attribute__((always_inline)) inline const Entry* FindFirst(const Entry (&entries)[Slots],
                                                             uint32_t count, NameRef name) {
  constexpr size_t kField = sizeof entries[0].name;
  // The empty name equals no entry; one longer than the field equals none either.
  if (name.length == 0 || name.length > kField) return nullptr;
  const size_t slots = count < Slots ? count : Slots;
  const Entry* const stop = entries + slots;
  if (name.length == kField) {
    for (const Entry* e = entries; e != stop; ++e) {
      if (PrefixEqual<uint64_t>(e->name, name.at, kField)) return e;
    }
    return nullptr;
  }
  // Most slots fail on one compare: the bytes that end the name, with its NUL, at the same place
  // in the slot's field (which holds them, as the name is shorter than the field). Eight of them
  // where the name has seven or more, so that names with a common ending seldom pass, else four.
  if (name.length >= 7) return FindByWindow<uint64_t>(entries, slots, name);
  if (name.length >= 4) return FindByWindow<uint32_t>(entries, slots, name);
  // Names of one to three bytes: the field's first word, under the mask of the name and its NUL.
  uint64_t bytes = 0;
  for (size_t i = name.length; i-- > 0;) bytes = bytes << 8 | name.at[i];
  const uint64_t mask = ~uint64_t{0} >> (56 - 8 * name.length);
  for (const Entry* e = entries; e != stop; ++e) {
    if ((WordAt(e->name) & mask) == bytes) return e;
  }
  return nullptr;
}

}  // namespace lookup

// The first slot in use whose name equals `name`, or null. Results point into PSTFInit.
inline const PstfTagEntry* FindTag(uint32_t tagTable, NameRef name) {
  // Only tables 0 and 1 lie in the block; any other number acts as an empty table.
  if (tagTable >= PSTF_TAG_TABLE_COUNT) return nullptr;
  const PstfTagTable& t = PSTFInit.tagTables[tagTable];
  return lookup::FindFirst(t.entries, t.entryCount, name);
}

namespace lookup {

// The slots in use of a tag table: no more than it has, whatever its count says.
inline size_t SlotsInUse(const PstfTagTable& t) {
  constexpr size_t kSlots = sizeof t.entries / sizeof t.entries[0];
  return t.entryCount < kSlots ? t.entryCount : kSlots;
}

}  // namespace lookup

// FindTag for a name of one to seven bytes that the caller holds as a word: its bytes, then
// zeros (the NUL it is compared with among them), `length` its count of bytes. The tag reader
// has the tags of the markup as words when it knows them by their first bytes.
inline const PstfTagEntry* FindTagWord(uint32_t tagTable, uint64_t bytes, size_t length) {
  if (tagTable >= PSTF_TAG_TABLE_COUNT) return nullptr;
  const PstfTagTable& t = PSTFInit.tagTables[tagTable];
  const uint64_t mask = ~uint64_t{0} >> (56 - 8 * length);  // the name and its NUL
  for (const PstfTagEntry *e = t.entries, *stop = e + lookup::SlotsInUse(t); e != stop; ++e) {
    if ((lookup::WordAt(e->name) & mask) == bytes) return e;
  }
  return nullptr;
}

// FindTagWord for a name of nine to fifteen bytes held as two words: the first eight bytes, then
// the rest followed by zeros, `length` the name's whole count of bytes. A slot's field holds at
// least sixteen bytes, so both of its words are loaded whole.
inline const PstfTagEntry* FindTagWords(uint32_t tagTable, uint64_t first, uint64_t second,
                                        size_t length) {
  static_assert(sizeof(PstfTagEntry::name) >= 16);
  if (tagTable >= PSTF_TAG_TABLE_COUNT) return nullptr;
  const PstfTagTable& t = PSTFInit.tagTables[tagTable];
  const uint64_t mask = ~uint64_t{0} >> (56 - 8 * (length - 8));  // the rest and its NUL
  for (const PstfTagEntry *e = t.entries, *stop = e + lookup::SlotsInUse(t); e != stop; ++e) {
    if (lookup::WordAt(e->name) == first && (lookup::WordAt(e->name + 8) & mask) == second)
      return e;
  }
  return nullptr;
}

inline const PstfTypeEntry* FindType(NameRef name) {
  return lookup::FindFirst(PSTFInit.types.entries, PSTFInit.types.entryCount, name);
}

}  // namespace pstf
