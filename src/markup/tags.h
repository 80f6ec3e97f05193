// Tags and fields: everything from a `<` through the `>` that ends it.
#pragma once

#include <cstdint>

#include "interface/proc.h"

namespace pstf {

// Limits of the fixed buffers a tag is read into; with the stock tables a cut name or value can
// match nothing (tag names have at most 9 bytes, `type` 4, field type names at most 41).
inline constexpr int MAX_TAG_NAME = 30;
inline constexpr int MAX_ATTR_NAME = 45;
inline constexpr int MAX_ATTR_VALUE = 64;

inline constexpr uint32_t CLOSING_TAG_FLAG = 0x80000000u;

// The reader stands just after the `<`. Returns the result of the break `</p>` makes, else 0.
int32_t HandleTag(PstfProc* p);

}  // namespace pstf
