// Lookups in the exported markup tables. Both read PSTFInit afresh on every call: the block is
// writable data that a host may change, so nothing is copied, indexed or hashed ahead.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The first slot in use whose name equals `name`, or null. Results point into PSTFInit.
const PstfTagEntry* FindTag(uint32_t tagTable, NameRef name);
const PstfTypeEntry* FindType(NameRef name);

}  // namespace pstf
