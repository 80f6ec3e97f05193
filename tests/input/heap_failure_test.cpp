// Heap allocation failing inside VwStreamOpen. The filter takes its reader and buffer from malloc;
// this binary puts a malloc of its own in front of the C library's, which fails one chosen call
// while armed. Under AddressSanitizer or ThreadSanitizer malloc belongs to the sanitizer, so there
// the buffer's failure comes from the sanitizer's own allocation limit instead.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "input/input_fixture.h"
#include "support/raw_instance.h"

#if defined(__SANITIZE_ADDRESS__)
#define TQ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TQ_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define TQ_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define TQ_TSAN 1
#endif
#endif
#if !defined(TQ_ASAN) && !defined(TQ_TSAN)
#define TQ_OWN_MALLOC 1
#endif

namespace {

std::atomic<bool> gArmed{false};
std::atomic<int> gCountdown{0};  // the call, counted while armed, that fails
std::atomic<int> gMallocs{0}, gFrees{0};
std::atomic<void*> gLastGiven{nullptr}, gLastFreed{nullptr};

void Arm(int failAt) {
  gMallocs = 0;
  gFrees = 0;
  gLastGiven = nullptr;
  gLastFreed = nullptr;
  gCountdown = failAt;
  gArmed = true;
}

void Disarm() { gArmed = false; }

}  // namespace

#if defined(TQ_OWN_MALLOC)
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* p);

extern "C" void* malloc(size_t size) noexcept {
  if (!gArmed) return __libc_malloc(size);
  ++gMallocs;
  if (--gCountdown == 0) return nullptr;
  void* p = __libc_malloc(size);
  gLastGiven = p;
  return p;
}

extern "C" void free(void* p) noexcept {
  if (gArmed && p != nullptr) {
    ++gFrees;
    gLastFreed = p;
  }
  __libc_free(p);
}
#endif

#if defined(TQ_ASAN)
// Allocations above 1 GiB fail with a null result instead of a report.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}
#endif

namespace {

using tq::test::InputTest;
using tq::test::Lines;

class HeapFailure : public InputTest {
 protected:
  // Opens over a small file with the open record preset; the open's result.
  int32_t FailingOpen(int failAt) {
    file_ = std::make_unique<tq::host::MemoryFile>("abc\ndef");
    inst_->SetData(PstfSaveData{9, 8, 0xFFFE, 3, 77});
    inst_->openRecord = PstfOpenRecord{0x11111111, 0x22222222};
    Arm(failAt);
    const int32_t result = inst_->Open(file_->file(), 0x4242);
    Disarm();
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
};

#if defined(TQ_OWN_MALLOC)

// A tool that brings its own allocator (valgrind) replaces this binary's malloc as well; then no
// call can be made to fail, and the tests below have nothing to test.
bool OwnMallocInUse() {
  void* (*volatile allocate)(size_t) = malloc;
  Arm(0);
  void* p = allocate(16);
  const bool ours = gMallocs > 0;
  Disarm();
  free(p);
  return ours;
}

#define TQ_REQUIRE_OWN_MALLOC()                          \
  if (!OwnMallocInUse())                                 \
  GTEST_SKIP() << "malloc is not this binary's here: a " \
                  "tool replaced it"

// The first allocation (the reader) fails: nothing was had, nothing is freed.
TEST_F(HeapFailure, ReaderAllocationFails) {
  TQ_REQUIRE_OWN_MALLOC();
  const int32_t result = FailingOpen(1);
  EXPECT_EQ(gMallocs, 1) << "the filter's malloc is this binary's";
  EXPECT_EQ(gFrees, 0);
  ExpectFailedOpen(result);
}

// The second (the buffer) fails: the reader is given back.
TEST_F(HeapFailure, BufferAllocationFailsAndTheReaderIsFreed) {
  TQ_REQUIRE_OWN_MALLOC();
  const int32_t result = FailingOpen(2);
  EXPECT_EQ(gMallocs, 2);
  EXPECT_EQ(gFrees, 1);
  EXPECT_EQ(gLastFreed.load(), gLastGiven.load()) << "the freed block is the reader";
  ExpectFailedOpen(result);
}

// With no failure the open takes two blocks, which the close gives back.
TEST_F(HeapFailure, OpenTakesTwoBlocksAndCloseGivesBothBack) {
  TQ_REQUIRE_OWN_MALLOC();
  EXPECT_EQ(FailingOpen(0), 0);
  EXPECT_EQ(gMallocs, 2);
  EXPECT_EQ(gFrees, 0);
  Arm(0);
  inst_->Close();
  Disarm();
  EXPECT_EQ(gFrees, 2);
}

#else

TEST_F(HeapFailure, ReaderAllocationFails) {
  GTEST_SKIP() << "malloc belongs to the sanitizer's allocator in this build; a malloc that fails "
                  "on a chosen call cannot be put in front of it";
}

#endif

#if defined(TQ_ASAN)
// A buffer of 4 GiB less 1 KiB is above the sanitizer's allocation limit: its malloc gives null,
// and the leak check at exit shows whether the reader was given back.
TEST_F(HeapFailure, BufferAllocationFailsAndTheReaderIsFreed) {
  TqUtilSetReadBufferKb(4194303);
  ExpectFailedOpen(FailingOpen(0));
}
#elif defined(TQ_TSAN)
TEST_F(HeapFailure, BufferAllocationFailsAndTheReaderIsFreed) {
  GTEST_SKIP() << "malloc belongs to ThreadSanitizer in this build and cannot be made to fail";
}
#endif

}  // namespace
