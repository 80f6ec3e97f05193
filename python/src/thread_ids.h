// The ids that thread a document's message, as pstfdump's converters read them from the document's
// first transport header block and its message id fields: one reading for the tool and the module.
#pragma once

#include <optional>
#include <string>

#include "convert/transport_headers.h"
#include "document_read.h"

namespace pstf {

// None when the document has no such block.
std::optional<convert::ThreadIds> ThreadIdsOf(const DocumentData& d);

// The id pstfdump's Message-ID holds for the document with every field shown; none when it
// writes none. `block`: ThreadIdsOf(d).
std::optional<std::string> MessageIdOf(const DocumentData& d,
                                       const std::optional<convert::ThreadIds>& block);

}  // namespace pstf
