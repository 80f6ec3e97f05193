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

// The reader stands just after the `<`, which the caller marked as the element's first byte
// (ReaderMarkElement). Returns the result of the break `</p>` makes, else 0.
// A host failure that cuts a tag off before its output is made leaves the tag unread (the read
// loop resumes at its `<`); one that cuts off the tail after the output notes the tail in the
// reader.
int32_t HandleTag(PstfProc* p);

// At the start of a read: when the previous read left a noted tag tail exactly here, pass over it.
void ResumeTagTail(PstfReader* r);

}  // namespace pstf
