/*
 * Scans the filter's type table in order and copies out the name of the first row matching both
 * codes.
 */
#include "field_types.h"

#include <algorithm>
#include <cstring>

namespace pstfdump {

std::optional<std::string> FieldTypeName(const PstfInitBlock& init, int32_t leadCode,
                                         int32_t markCode) {
  const PstfTypeTable& types = init.types;
  // A count above PSTF_TYPE_TABLE_SLOTS is cut to it, so it cannot lengthen the scan.
  const size_t count = std::min<size_t>(types.entryCount, PSTF_TYPE_TABLE_SLOTS);
  for (size_t i = 0; i < count; ++i) {
    const PstfTypeEntry& row = types.entries[i];
    if (row.leadCode == leadCode && row.markCode == markCode) {
      return std::string(row.name, strnlen(row.name, sizeof row.name));
    }
  }
  return std::nullopt;
}

}  // namespace pstfdump
