// The ids that thread a document's message, as pstfdump's converters read them from the document's
// first transport header block: one reading for the tool and the module.
#pragma once

#include <optional>

#include "convert/transport_headers.h"
#include "document_read.h"

namespace pstf {

// None when the document has no such block.
std::optional<convert::ThreadIds> ThreadIdsOf(const DocumentData& d);

}  // namespace pstf
