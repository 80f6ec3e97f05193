// Heap failures in VwStreamOpen: the k-th allocation the open makes fails, for k = 1, 2, ... until
// the open succeeds. A failed open returns -1 and keeps nothing; the instance then has no reader
// and every later entry point takes that as documented; no block is left behind.
#include <gtest/gtest.h>

#include "robust_support.h"
#include "support/heap_interposer.h"
#include "tq/host/session.h"

namespace tq::test {
namespace {

using host::Instance;
using host::MemoryFile;
using host::Recorder;

TEST(HeapFailure, EveryKthAllocationOfTheOpenFailsInTurn) {
  if (!HeapInterposerActive()) {
    GTEST_SKIP()
        << "malloc is not the heap interposer's here (a sanitizer's runtime or a tool owns "
           "it), so no allocation can be made to fail";
  }
  const std::string bytes = SampleDocuments()[0].bytes;
  const auto reference = host::ReadBytes(LoadedFilter(), bytes);
  ASSERT_TRUE(reference.ok) << reference.error;

  uint64_t k = 1;
  for (;; ++k) {
    const int64_t liveBefore = HeapLiveBlocks();
    int32_t opened = 0;
    uint64_t madeByOpen = 0;
    {
      MemoryFile file(bytes);
      Recorder recorder;
      std::string error;
      auto instance = Instance::Create(LoadedFilter(), &recorder, &error);
      ASSERT_TRUE(instance) << error;
      ArmHeap(k);
      opened = instance->Open(file.file());
      madeByOpen = DisarmHeap().allocations;
      if (opened == 0) {
        instance->Section();
        EXPECT_TRUE(host::ReadToEnd(*instance, recorder, 100).ended);
        EXPECT_EQ(recorder.calls, reference.calls);
      } else {
        EXPECT_EQ(opened, -1) << "k=" << k;
        EXPECT_EQ(madeByOpen, k) << "the open stopped at the allocation that failed";
        EXPECT_EQ(instance->openRecord.streamCode, 0u);
        // An instance without a reader: every later call is harmless.
        EXPECT_EQ(instance->Tell(), 1);
        EXPECT_EQ(instance->Seek(), -1);
        EXPECT_EQ(instance->Section(), 0);
        const int32_t pos = instance->GetData().pos;
        recorder.calls.clear();
        instance->Read();
        EXPECT_EQ(Lines(recorder.calls),
                  (std::vector<std::string>{"SO_READSTART 1 0", "SO_BREAK 2 0"}));
        EXPECT_EQ(instance->GetData().pos, pos);
        instance->Close();
        instance->Close();
      }
    }
    EXPECT_EQ(HeapLiveBlocks(), liveBefore) << "k=" << k << ": a heap block was left behind";
    if (opened == 0) {
      // The k-th allocation was never asked for: the open is past every allocation it makes.
      EXPECT_LT(madeByOpen, k);
      break;
    }
    ASSERT_LT(k, 100u);
  }
  // The reader and its buffer: two allocations, so the third run is the first that opens.
  EXPECT_EQ(k, 3u);
}

}  // namespace
}  // namespace tq::test
