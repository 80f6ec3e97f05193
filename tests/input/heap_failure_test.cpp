// Heap allocation failing inside VwStreamOpen. The filter takes its reader and buffer from malloc;
// this binary puts a malloc of its own in front of the C library's, which fails one chosen call
// while armed. Under AddressSanitizer or ThreadSanitizer malloc belongs to the sanitizer, so there
// the buffer's failure comes from the sanitizer's own allocation limit instead.
#include "input/input_fixture.h"
#include "support/heap_interposer.h"
#include "support/raw_instance.h"

#if defined(TQ_TEST_ASAN)
// Allocations above 1 GiB fail with a null result instead of a report.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

namespace {

using tq::test::ArmHeap;
using tq::test::DisarmHeap;
using tq::test::HeapWatch;
using tq::test::InputTest;
using tq::test::Lines;

class HeapFailure : public InputTest {
 protected:
  // Opens over a small file with the open record preset; the open's result.
  int32_t FailingOpen(int failAt) {
    file_ = std::make_unique<tq::testkit::FaultyFile>("abc\ndef");
    inst_->SetData(PstfSaveData{9, 8, 0xFFFE, 3, 77});
    inst_->openRecord = PstfOpenRecord{0x11111111, 0x22222222};
    ArmHeap(failAt);
    const int32_t result = inst_->Open(file_->file(), 0x4242);
    opened_ = DisarmHeap();
    file_->recording = true;  // after the window: the record takes heap memory of its own
    return result;
  }

  // What an instance without a reader gives, before and after VwStreamClose.
  void ExpectNoReader() {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "after the failed open" : "after close");
      ExpectEntriesWithoutReader(5, 0x30002);
    }
    EXPECT_EQ(Trace(), Lines{}) << "no host file routine is called without a reader";
  }

  void ExpectFailedOpen(int32_t result) {
    EXPECT_NE(result, 0);
    EXPECT_EQ(result, -1);
    const PstfSaveData d = inst_->GetData();
    EXPECT_EQ(d.pos, 0);
    EXPECT_EQ(d.tagPos, 0);
    EXPECT_EQ(d.flags, 1);
    EXPECT_EQ(d.tagTable, 0);
    EXPECT_EQ(d.fieldNo, 0u);
    EXPECT_EQ(inst_->openRecord.hostWord0, 0x11111111u);
    EXPECT_EQ(inst_->openRecord.streamCode, 0x22222222u) << "no STREAM_CODE for a failed open";
    EXPECT_EQ(tq::test::DataOf(inst_->proc()).fileId, 0) << "no file id for a failed open";
    ExpectNoReader();
  }

  HeapWatch opened_;  // what the last FailingOpen allocated and freed
};

#if !defined(TQ_TEST_SANITIZER_ALLOCATOR)

#define TQ_REQUIRE_OWN_MALLOC()                                            \
  if (!tq::test::HeapInterposerActive())                                   \
  GTEST_SKIP() << "malloc is not the heap interposer's here: a tool that " \
                  "brings its own allocator replaced it"

// The first allocation (the reader) fails: nothing was had, nothing is freed.
TEST_F(HeapFailure, ReaderAllocationFails) {
  TQ_REQUIRE_OWN_MALLOC();
  const int32_t result = FailingOpen(1);
  EXPECT_EQ(opened_.allocations, 1u) << "the filter's malloc is this binary's";
  EXPECT_EQ(opened_.frees, 0u);
  ExpectFailedOpen(result);
}

// The second (the buffer) fails: the reader is given back.
TEST_F(HeapFailure, BufferAllocationFailsAndTheReaderIsFreed) {
  TQ_REQUIRE_OWN_MALLOC();
  const int32_t result = FailingOpen(2);
  EXPECT_EQ(opened_.allocations, 2u);
  EXPECT_EQ(opened_.frees, 1u);
  EXPECT_EQ(opened_.lastFreed, opened_.lastGiven) << "the freed block is the reader";
  ExpectFailedOpen(result);
}

// With no failure the open takes two blocks, which the close gives back.
TEST_F(HeapFailure, OpenTakesTwoBlocksAndCloseGivesBothBack) {
  TQ_REQUIRE_OWN_MALLOC();
  EXPECT_EQ(FailingOpen(0), 0);
  EXPECT_EQ(opened_.allocations, 2u);
  EXPECT_EQ(opened_.frees, 0u);
  ArmHeap(0);
  inst_->Close();
  const HeapWatch closed = DisarmHeap();
  EXPECT_EQ(closed.frees, 2u);
  EXPECT_EQ(closed.allocations, 0u);
}

#else

TEST_F(HeapFailure, ReaderAllocationFails) {
  GTEST_SKIP() << "malloc belongs to the sanitizer's allocator in this build; a malloc that fails "
                  "on a chosen call cannot be put in front of it";
}

#endif

#if defined(TQ_TEST_ASAN)
// The largest buffer the reader takes, 2 GiB less 1 KiB, is above the allocation limit set here:
// its malloc gives null, and the leak check at exit shows whether the reader was given back.
TEST_F(HeapFailure, BufferAllocationFailsAndTheReaderIsFreed) {
  readBuffer_.Set(2097151);
  ExpectFailedOpen(FailingOpen(0));
}
#elif defined(TQ_TEST_TSAN)
TEST_F(HeapFailure, BufferAllocationFailsAndTheReaderIsFreed) {
  GTEST_SKIP() << "malloc belongs to ThreadSanitizer in this build and cannot be made to fail";
}
#endif

}  // namespace
