// Host memory failures: the k-th SYSNativeAlloc (then the k-th SYSNativeLock) fails, for k = 1, 2,
// ... until a whole document is read. Each failure must leave no block behind and no instance; the
// loop ends at the first k whose call never comes, and that run reads the document in full.
#include <gtest/gtest.h>

#include "robust_support.h"
#include "tq/host/session.h"
#include "tq/testkit/standin_switches.h"

namespace tq::test {
namespace {

struct MemoryFault {
  const char* name;
  void (testkit::HostMemoryFaults::*arm)(uint32_t k);
  uint64_t TqCoreCounts::*calls;  // the counter of the routine that is made to fail
};

const MemoryFault kMemoryFaults[] = {
    {"Alloc", &testkit::HostMemoryFaults::FailAllocation, &TqCoreCounts::alloc},
    {"Lock", &testkit::HostMemoryFaults::FailLock, &TqCoreCounts::lock},
};

void PrintTo(const MemoryFault& f, std::ostream* os) { *os << f.name; }

class HostMemoryFailure : public ::testing::TestWithParam<MemoryFault> {};

TEST_P(HostMemoryFailure, EveryKthCallFailsInTurn) {
  const MemoryFault& fault = GetParam();
  const std::string bytes = SampleDocuments()[0].bytes;
  const auto reference = host::ReadBytes(LoadedFilter(), bytes);
  ASSERT_TRUE(reference.ok) << reference.error;

  TqCoreCounts before;
  TqCoreGetCounts(&before);
  testkit::HostMemoryFaults faults;
  uint32_t k = 1;
  for (;; ++k) {
    TqCoreResetCounts();
    (faults.*fault.arm)(k);
    const auto doc = host::ReadBytes(LoadedFilter(), bytes);
    faults.Disarm();
    TqCoreCounts after;
    TqCoreGetCounts(&after);
    EXPECT_EQ(after.live, before.live) << "k=" << k << ": a host block was left behind";
    if (doc.ok) {
      // The k-th call was never made: the run that succeeded is past every call that can fail.
      EXPECT_LT(after.*fault.calls, k);
      EXPECT_EQ(doc.calls, reference.calls);
      break;
    }
    EXPECT_EQ(after.*fault.calls, k) << "the failure was the k-th call";
    EXPECT_NE(doc.error.find("could not allocate an instance"), std::string::npos) << doc.error;
    EXPECT_TRUE(doc.calls.empty());
    ASSERT_LT(k, 100u);
  }
  // VwAllocProc makes one allocation and one lock: k = 1 fails, k = 2 reads the document.
  EXPECT_EQ(k, 2u);

  // Later instances are unharmed.
  const auto again = host::ReadBytes(LoadedFilter(), bytes);
  EXPECT_EQ(again.calls, reference.calls);
}

std::string FaultName(const ::testing::TestParamInfo<MemoryFault>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Robustness, HostMemoryFailure, ::testing::ValuesIn(kMemoryFaults),
                         FaultName);

}  // namespace
}  // namespace tq::test
