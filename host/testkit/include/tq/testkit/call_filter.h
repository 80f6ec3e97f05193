// Output calls compared apart from how a document was read: the calls that only mark where a read
// or a section began, or where a cut read ended, taken out.
#pragma once

#include <span>
#include <vector>

#include "tq/host/output.h"

namespace tq::testkit {

// What is taken out beside the read starts.
struct AlsoDropped {
  bool sectionStart = false;  // SO_SECTIONSTART and SO_STREAMCODE, which VwStreamSection makes
  bool endBreaks = false;     // every BREAK_END: a read that a fault cut short ends with one too
};

// The calls without SO_READSTART, which begins every VwStreamRead, and without what `also` names.
std::vector<host::OutputCall> WithoutReadStarts(std::span<const host::OutputCall> calls,
                                                AlsoDropped also = {});

}  // namespace tq::testkit
