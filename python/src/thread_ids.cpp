/*
 * Walks a document's fields in order: the first transport header field alone gives the thread ids,
 * while every message id field feeds one choice, settled last with those ids.
 */
#include "thread_ids.h"

#include "convert/message_id.h"

namespace pstf {

std::optional<convert::ThreadIds> ThreadIdsOf(const DocumentData& d) {
  for (const FieldRecord& f : d.fields) {
    // `type` may be empty, so it is tested before it is dereferenced.
    if (f.type && *f.type == convert::kTransportHeadersType) {
      return convert::ReadTransportHeaders(f.text);
    }
  }
  return std::nullopt;
}

std::optional<std::string> MessageIdOf(const DocumentData& d,
                                       const std::optional<convert::ThreadIds>& block) {
  convert::MessageIdChoice choice;
  for (const FieldRecord& f : d.fields) {
    if (f.type && *f.type == convert::kMessageIdType) choice.SeeField(f.text, f.offset, nullptr);
  }
  return choice.Id(block ? &*block : nullptr);
}

}  // namespace pstf
