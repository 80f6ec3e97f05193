#include "thread_ids.h"

namespace pstf {

std::optional<convert::ThreadIds> ThreadIdsOf(const DocumentData& d) {
  for (const FieldRecord& f : d.fields) {
    if (f.type && *f.type == convert::kTransportHeadersType) {
      return convert::ReadTransportHeaders(f.text);
    }
  }
  return std::nullopt;
}

}  // namespace pstf
