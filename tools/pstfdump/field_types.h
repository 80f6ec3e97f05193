// Names of field types, looked up in the type table the loaded filter exports in PSTFInit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tq_pstf.h"

namespace pstfdump {

// The name of the row whose leadCode and markCode are these, read from `init` at the time of the
// call (the table is writable data); nullopt when no row in use has both codes. The name is the
// table's bytes up to its NUL, a trailing space included.
std::optional<std::string> FieldTypeName(const PstfInitBlock& init, int32_t leadCode,
                                         int32_t markCode);

}  // namespace pstfdump
