// doc[TYPE] when the document holds no field of that type: a KeyError that says whether the name
// is no field type at all (a typo: with the type names closest to it) or a type the document does
// not hold.
#pragma once

#include <string>

#include "tq/host/filter.h"

namespace pstf {

// Raises that KeyError. `filter` is the one that read the document; null for a document that
// was unpickled, whose types are then the default filter's (when it loads; else the error says
// only that the document has no such field). With the GIL.
[[noreturn]] void RaiseNoField(const std::string& name, const tq::host::Filter* filter);

}  // namespace pstf
