// Lookups in the exported markup tables. Both read PSTFInit afresh on every call: the block is
// writable data that a host may change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tq_pstf.h"

namespace pstf {

// `name` is NUL-terminated; `length` is its length up to that NUL. Results point into PSTFInit.
const PstfTagEntry* FindTag(uint32_t tagTable, const char* name, size_t length);
const PstfTypeEntry* FindType(const char* name, size_t length);

}  // namespace pstf
