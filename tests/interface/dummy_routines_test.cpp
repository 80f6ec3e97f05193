// A whole document read while every output routine slot holds SODummy. The filter then calls
// SODummy through each routine id's own type: under the sanitizer build's check of call targets,
// a read like this one is what fails when SODummy carries a type the caller can check.
#include <string>

#include "support/filter_fixture.h"
#include "support/raw_instance.h"
#include "tq/host/host_file.h"
#include "tq/host/output.h"

namespace {

using tq::host::FilterExports;

const FilterExports& Exports() { return tq::test::LoadedFilter().exports(); }

// How the slots came to hold SODummy.
enum class Slots {
  Allocated,       // VwAllocProc alone: no VwLocalUp, no VwSetSoRtn
  LocalUp,         // the host's routines installed, then undone by VwLocalUp
  NullRoutines,    // the host's routines installed, then replaced by null
  DummyInstalled,  // the host hands SODummy itself to VwSetSoRtn
};

struct DummyCase {
  const char* name;
  Slots slots;
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const DummyCase& c, std::ostream* os) { *os << c.name; }

class AllSlotsDummy : public testing::TestWithParam<DummyCase> {};

// Every one of the nine routines is reached: the section's two calls, the read start, plain,
// entity and two-byte characters, a field's three opening calls and its end, line-end and
// paragraph breaks, and the end of input.
constexpr char kDocument[] =
    "<begin_tag type=\"MAIL_TO\">a&amp;b\xC3\xA9<end_tag>\n<p>x</p>\r<begin_tag "
    "type=\"MAIL_CC\">y<end_tag>";

TEST_P(AllSlotsDummy, ReadsTheWholeDocumentAndNothingReachesTheHost) {
  const FilterExports& e = Exports();
  PstfProc* p = e.VwAllocProc();
  ASSERT_NE(p, nullptr);
  void* cell = nullptr;
  switch (GetParam().slots) {
    case Slots::Allocated: break;
    case Slots::LocalUp:
    case Slots::NullRoutines:
      tq::host::InstallRoutines(e, p);
      e.VwLocalUp(p, &cell, p);
      if (GetParam().slots == Slots::LocalUp) break;
      tq::host::InstallRoutines(e, p);
      for (const auto& r : tq::host::kOutputRoutines) e.VwSetSoRtn(r.id, nullptr, p);
      break;
    case Slots::DummyInstalled:
      tq::host::InstallRoutines(e, p);
      for (const auto& r : tq::host::kOutputRoutines)
        e.VwSetSoRtn(r.id, reinterpret_cast<SoRoutine>(e.SODummy), p);
      break;
  }

  // The recorder would see any call that still reached the host library's routines.
  tq::host::Recorder recorder;
  recorder.breaks = tq::host::BreakScript::Fixed(1);
  tq::host::SinkScope scope(&recorder);
  const std::string bytes(kDocument, sizeof kDocument - 1);
  tq::host::MemoryFile file(bytes);
  PstfOpenRecord record{};
  ASSERT_EQ(e.VwStreamOpen(file.file(), 0, nullptr, &record, p), 0);
  EXPECT_EQ(e.VwStreamSection(nullptr, p), 0);
  // SODummy answers 0 to every break, so one read runs to the end and returns that answer.
  EXPECT_EQ(e.VwStreamRead(nullptr, p), 0);

  const tq::test::RawData d = tq::test::DataOf(p);
  EXPECT_EQ(d.save.pos, static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(d.save.fieldNo, 2u) << "both fields were opened and closed";
  EXPECT_TRUE(recorder.calls.empty()) << tq::host::Describe(recorder.calls.front());
  e.VwStreamClose(nullptr, p);
  e.VwFreeProc(p);
}

INSTANTIATE_TEST_SUITE_P(States, AllSlotsDummy,
                         testing::Values(DummyCase{"allocated", Slots::Allocated},
                                         DummyCase{"local_up", Slots::LocalUp},
                                         DummyCase{"null_routines", Slots::NullRoutines},
                                         DummyCase{"dummy_installed", Slots::DummyInstalled}),
                         [](const testing::TestParamInfo<DummyCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
