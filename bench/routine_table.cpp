#include "routine_table.h"

namespace tq::bench {

namespace {

namespace cs = testkit::checksum;
namespace ty = testkit::tally;

const RoutineTable kChecksum{&cs::Char,         &cs::Break,      &cs::LeadMark,
                             &cs::LeadCode,     &cs::FieldBegin, &cs::FieldEnd,
                             &cs::SectionStart, &cs::StreamCode, &cs::ReadStart};
const RoutineTable kTally{&ty::Char,         &ty::Break,      &ty::LeadMark,
                          &ty::LeadCode,     &ty::FieldBegin, &ty::FieldEnd,
                          &ty::SectionStart, &ty::StreamCode, &ty::ReadStart};

// Not constant to the optimiser: a reader cannot turn the indirect calls into direct ones.
const RoutineTable* volatile gChecksum = &kChecksum;
const RoutineTable* volatile gTally = &kTally;

}  // namespace

const RoutineTable& TableOf(Routines kind) {
  return kind == Routines::Checksum ? *gChecksum : *gTally;
}

}  // namespace tq::bench
