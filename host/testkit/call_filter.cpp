/*
 * Copies a list of output calls in order, leaving out read starts and, on request, section calls
 * and end breaks, so that different ways of reading one document can be compared.
 */
#include "tq/testkit/call_filter.h"

namespace tq::testkit {

std::vector<host::OutputCall> WithoutReadStarts(std::span<const host::OutputCall> calls,
                                                AlsoDropped also) {
  std::vector<host::OutputCall> kept;
  kept.reserve(calls.size());
  for (const host::OutputCall& c : calls) {
    if (c.id == SO_READSTART) continue;
    if (also.sectionStart && (c.id == SO_SECTIONSTART || c.id == SO_STREAMCODE)) continue;
    if (also.endBreaks && c.id == SO_BREAK && c.args[0] == BREAK_END) continue;
    kept.push_back(c);
  }
  return kept;
}

}  // namespace tq::testkit
