// The instance's life through the host's handle memory, its routine table, user words and save
// data.
#include "tq/host/instance.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/raw_instance.h"
#include "tq/host/host_file.h"
#include "tq/host/output.h"
#include "tq/testkit/standin_switches.h"

namespace {

using tq::host::BreakScript;
using tq::host::FilterExports;
using tq::host::Instance;
using tq::host::MemoryFile;
using tq::host::OutputCall;
using tq::host::Recorder;

const FilterExports& Exports() { return tq::test::LoadedFilter().exports(); }

TqCoreCounts Counts() {
  TqCoreCounts c;
  TqCoreGetCounts(&c);
  return c;
}

// Host memory counts from a clean start, with no fault armed before or after.
class HandleMemory : public testing::Test {
 protected:
  void SetUp() override {
    TqCoreResetCounts();
    liveBefore_ = Counts().live;
  }
  void TearDown() override {
    faults_.Disarm();
    EXPECT_EQ(Counts().live, liveBefore_) << "host blocks leaked";
  }
  static void ExpectCounts(uint64_t alloc, uint64_t lock, uint64_t unlock, uint64_t free) {
    const TqCoreCounts c = Counts();
    EXPECT_EQ(c.alloc, alloc);
    EXPECT_EQ(c.lock, lock);
    EXPECT_EQ(c.unlock, unlock);
    EXPECT_EQ(c.free, free);
  }
  tq::testkit::HostMemoryFaults faults_;
  int64_t liveBefore_ = 0;
};

TEST_F(HandleMemory, AllocLocksOnceAndFreeUnlocksThenFrees) {
  PstfProc* p = Exports().VwAllocProc();
  ASSERT_NE(p, nullptr);
  ExpectCounts(1, 1, 0, 0);
  EXPECT_EQ(Counts().live, liveBefore_ + 1);
  Exports().VwFreeProc(p);
  ExpectCounts(1, 1, 1, 1);
}

// The k-th allocation fails: the instances before it are made, that one is null, and nothing but
// the failed SYSNativeAlloc is called for it.
class AllocationFailure : public HandleMemory, public testing::WithParamInterface<uint32_t> {};

TEST_P(AllocationFailure, GivesNullAndCallsNothingElse) {
  const uint32_t k = GetParam();
  faults_.FailAllocation(k);
  std::vector<PstfProc*> made;
  for (uint32_t i = 1; i < k; ++i) made.push_back(Exports().VwAllocProc());
  EXPECT_EQ(std::count(made.begin(), made.end(), nullptr), 0);
  EXPECT_EQ(Exports().VwAllocProc(), nullptr);
  ExpectCounts(k, k - 1, 0, 0);
  for (PstfProc* p : made) Exports().VwFreeProc(p);
}

INSTANTIATE_TEST_SUITE_P(KthCall, AllocationFailure, testing::Values(1u, 2u, 3u));

TEST_F(HandleMemory, LockFailureGivesTheHandleBackAndNull) {
  faults_.FailLock(1);
  EXPECT_EQ(Exports().VwAllocProc(), nullptr);
  ExpectCounts(1, 1, 0, 1);
}

// Only raw memory can hold an instance whose handle is 0: a zeroed block the size of an instance.
TEST_F(HandleMemory, FreeWithoutAHandleCallsNothing) {
  std::vector<uint8_t> block(tq::test::kProcSize, 0);
  Exports().VwFreeProc(reinterpret_cast<PstfProc*>(block.data()));
  ExpectCounts(0, 0, 0, 0);
  EXPECT_EQ(block, std::vector<uint8_t>(tq::test::kProcSize, 0));
}

TEST(NewInstance, SaveDataReadsBackAsSixteenZeroBytes) {
  PstfProc* p = Exports().VwAllocProc();
  ASSERT_NE(p, nullptr);
  uint8_t buffer[24];
  std::memset(buffer, 0xAB, sizeof buffer);
  Exports().VwGetData(buffer, p);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 0) << "byte " << i;
  for (int i = 16; i < 24; ++i) EXPECT_EQ(buffer[i], 0xAB) << "byte " << i << " past the save data";
  Exports().VwFreeProc(p);
}

// An instance made with VwAllocProc alone, freed at the end.
class RawProc : public testing::Test {
 protected:
  void SetUp() override {
    p_ = Exports().VwAllocProc();
    ASSERT_NE(p_, nullptr);
  }
  void TearDown() override { Exports().VwFreeProc(p_); }
  static SoRoutine Fake(uintptr_t n) { return reinterpret_cast<SoRoutine>(0x10000 + 16 * n); }
  static uintptr_t Dummy() { return reinterpret_cast<uintptr_t>(Exports().SODummy); }
  PstfProc* p_ = nullptr;
};

// Every id with a slot gets a slot of its own: 146 distinct routines land in 146 slots.
TEST_F(RawProc, EachIdOwnsItsOwnSlotAndLocalUpResetsThemAll) {
  std::set<uintptr_t> installed;
  for (uint32_t id = 1; id <= SO_ROUTINE_ID_MAX; ++id) {
    if (id == 119 || id == 120) continue;
    Exports().VwSetSoRtn(id, Fake(id), p_);
    installed.insert(reinterpret_cast<uintptr_t>(Fake(id)));
  }
  const auto slots = tq::test::SlotsOf(p_);
  EXPECT_EQ(std::set<uintptr_t>(slots.begin(), slots.end()), installed);

  void* cell = nullptr;
  Exports().VwLocalUp(p_, &cell, p_);
  for (uintptr_t s : tq::test::SlotsOf(p_)) EXPECT_EQ(s, Dummy());
}

struct SetRoutineCase {
  uint32_t id;
  bool installs;
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const SetRoutineCase& c, std::ostream* os) { *os << "id " << c.id; }

class SetRoutine : public RawProc, public testing::WithParamInterface<SetRoutineCase> {};

// An id with a slot changes exactly one word of the instance, inside the routine table, to the
// routine given, and a null routine then puts SODummy into that same word; any other id changes
// nothing.
TEST_P(SetRoutine, ChangesOneSlotOrNothing) {
  const SetRoutineCase& c = GetParam();
  std::vector<size_t> slotOf;  // the word each call changed
  for (SoRoutine r : {Fake(1), static_cast<SoRoutine>(nullptr)}) {
    const std::vector<uint8_t> before = tq::test::Snapshot(p_);
    Exports().VwSetSoRtn(c.id, r, p_);
    const std::vector<uint8_t> after = tq::test::Snapshot(p_);
    std::vector<size_t> changed;
    for (size_t w = 0; w < before.size() / 8; ++w) {
      if (std::memcmp(&before[w * 8], &after[w * 8], 8) != 0) changed.push_back(w);
    }
    if (!c.installs) {
      EXPECT_TRUE(changed.empty()) << "id " << c.id;
      continue;
    }
    ASSERT_EQ(changed.size(), 1u) << "id " << c.id;
    const size_t offset = changed[0] * 8;
    EXPECT_GE(offset, tq::test::kSlotsOffset);
    EXPECT_LT(offset, tq::test::kUser1Offset);
    uintptr_t now;
    std::memcpy(&now, &after[offset], sizeof now);
    EXPECT_EQ(now, r != nullptr ? reinterpret_cast<uintptr_t>(r) : Dummy());
    slotOf.push_back(offset);
  }
  if (c.installs) {
    ASSERT_EQ(slotOf.size(), 2u);
    EXPECT_EQ(slotOf[0], slotOf[1]);
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, SetRoutine,
                         testing::Values(SetRoutineCase{0, false}, SetRoutineCase{119, false},
                                         SetRoutineCase{120, false}, SetRoutineCase{149, false},
                                         SetRoutineCase{65535, false},
                                         SetRoutineCase{0x10000, false},
                                         SetRoutineCase{0x10077, false}, SetRoutineCase{1, true},
                                         SetRoutineCase{118, true}, SetRoutineCase{121, true},
                                         SetRoutineCase{148, true}, SetRoutineCase{0x10001, true}),
                         [](const testing::TestParamInfo<SetRoutineCase>& i) {
                           return "id" + std::to_string(i.param.id);
                         });

// A routine for SO_CHAR of the test's own, to tell it from the host library's.
std::u16string gOwnChars;
extern "C" void OwnChar(uint16_t ch, uintptr_t, uintptr_t) { gOwnChars.push_back(ch); }

class Routines : public testing::Test {
 protected:
  void SetUp() override {
    gOwnChars.clear();
    std::string error;
    inst_ = Instance::Create(tq::test::LoadedFilter(), &rec_, &error);
    ASSERT_NE(inst_, nullptr) << error;
  }
  // Opens over `bytes`, reads once, closes; the read's result.
  int32_t ReadOnce(const std::string& bytes) {
    MemoryFile file(bytes);
    EXPECT_EQ(inst_->Open(file.file()), 0);
    const int32_t r = inst_->Read();
    inst_->Close();
    return r;
  }
  std::vector<std::string> Lines() const { return tq::host::Describe(rec_.calls); }
  Recorder rec_;
  std::unique_ptr<Instance> inst_;
};

// 0x10001 names id 1: its low 16 bits count.
TEST_F(Routines, IdIsTakenModulo65536) {
  inst_->SetRoutine(0x10001, reinterpret_cast<SoRoutine>(&OwnChar));
  rec_.breaks = BreakScript::Fixed(0);
  ReadOnce("ab");
  EXPECT_EQ(gOwnChars, u"ab");
  EXPECT_EQ(rec_.Text(), u"");
}

// A null break routine is SODummy, whose answer lets reading run past the line end to the end.
TEST_F(Routines, NullBreakRoutineIsTheDummy) {
  inst_->SetRoutine(SO_BREAK, nullptr);
  EXPECT_EQ(ReadOnce("A\nB"), 0);
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"SO_READSTART 1 0", "SO_CHAR 0x41", "SO_CHAR 0x42"}));
  EXPECT_EQ(inst_->GetData().pos, 3);
}

// After VwLocalUp every routine is SODummy again: the character goes nowhere, the read still ends.
TEST_F(Routines, LocalUpUndoesInstalledRoutines) {
  inst_->SetRoutine(SO_CHAR, reinterpret_cast<SoRoutine>(&OwnChar));
  inst_->LocalUp();
  EXPECT_EQ(ReadOnce("x\ny"), 0);
  EXPECT_EQ(gOwnChars, u"");
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(inst_->GetData().pos, 3);
}

// The cell receives the handle unchanged, whatever it is.
TEST(HandleCell, LocalUpAndLocalDownStoreTheHandle) {
  PstfProc* p = Exports().VwAllocProc();
  ASSERT_NE(p, nullptr);
  for (void* handle : {static_cast<void*>(p), reinterpret_cast<void*>(0x1234567890abcdefull),
                       static_cast<void*>(nullptr)}) {
    void* cell = reinterpret_cast<void*>(0x55);
    Exports().VwLocalUp(handle, &cell, p);
    EXPECT_EQ(cell, handle);
    cell = reinterpret_cast<void*>(0x55);
    const std::vector<uint8_t> before = tq::test::Snapshot(p);
    Exports().VwLocalDown(handle, &cell);
    EXPECT_EQ(cell, handle);
    EXPECT_EQ(tq::test::Snapshot(p), before);
  }
  Exports().VwFreeProc(p);
}

// Every output call ends with user1 then user2, at their full width; a later VwSetUser replaces
// both for the calls that follow.
TEST_F(Routines, UserWordsEndEveryCallInOrder) {
  constexpr uintptr_t kFirst1 = 0x1122334455667788, kFirst2 = 0x8877665544332211;
  constexpr uintptr_t kThen1 = 0xA1, kThen2 = 0xB2;
  inst_->SetUser(kFirst1, kFirst2);
  rec_.breaks = BreakScript::ByKind(1, 0);
  MemoryFile file("<begin_tag type=\"MAIL_TO\">x<end_tag>\nsecond");
  ASSERT_EQ(inst_->Open(file.file()), 0);
  inst_->Section();
  EXPECT_EQ(inst_->Read(), 1);
  const size_t firstChunk = rec_.calls.size();
  inst_->SetUser(kThen1, kThen2);
  inst_->Read();

  std::set<uint16_t> ids;
  for (size_t i = 0; i < rec_.calls.size(); ++i) {
    const OutputCall& c = rec_.calls[i];
    ids.insert(c.id);
    const bool first = i < firstChunk;
    EXPECT_EQ(c.user1, first ? kFirst1 : kThen1) << i << ": " << tq::host::Describe(c);
    EXPECT_EQ(c.user2, first ? kFirst2 : kThen2) << i << ": " << tq::host::Describe(c);
  }
  std::set<uint16_t> all;
  for (const auto& r : tq::host::kOutputRoutines) all.insert(r.id);
  EXPECT_EQ(ids, all) << "the document makes every kind of call";
  EXPECT_GT(rec_.calls.size(), firstChunk);
}

TEST_F(Routines, SaveDataRoundTripsAndLeavesTheRestAlone) {
  MemoryFile file("<p>ab\ncd");
  ASSERT_EQ(inst_->Open(file.file(), 0x12345), 0);
  rec_.breaks = BreakScript::ByKind(1, 0);
  ASSERT_EQ(inst_->Read(), 1);  // through "<p>ab\n": the tag sets tagValue
  const tq::test::RawData before = tq::test::DataOf(inst_->proc());
  EXPECT_EQ(before.fileId, 0x2345);
  EXPECT_EQ(before.tagValue, -1);

  const uint8_t pattern[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Exports().VwSetData(pattern, inst_->proc());
  uint8_t back[16] = {};
  Exports().VwGetData(back, inst_->proc());
  EXPECT_EQ(std::memcmp(back, pattern, 16), 0);
  const tq::test::RawData after = tq::test::DataOf(inst_->proc());
  EXPECT_EQ(after.fileId, before.fileId);
  EXPECT_EQ(after.reader, before.reader);
  EXPECT_EQ(after.tagValue, before.tagValue);

  // The reader is still the instance's: put back the saved position and read on from it.
  inst_->SetData(before.save);
  rec_.calls.clear();
  inst_->Read();
  EXPECT_EQ(rec_.Text(), u"cd");
}

struct LifeStep {
  const char* name;
  std::function<void(PstfProc*)> run;
};

// The words after the routine table as a host lays them out: user1 and user2 where VwSetUser puts
// them, then a reserved word that nothing in the instance's life writes, then the native handle,
// which stays what VwAllocProc stored until VwFreeProc.
TEST(InstanceWords, KeepTheirPlacesThroughAnInstancesLife) {
  const FilterExports& e = Exports();
  PstfProc* p = e.VwAllocProc();
  ASSERT_NE(p, nullptr);
  const uintptr_t handle = tq::test::WordAt(p, tq::test::kNativeHandleOffset);
  EXPECT_NE(handle, 0u);
  MemoryFile file("<begin_tag type=\"MAIL_TO\">a<end_tag>\nb");
  PstfOpenRecord record{};
  Recorder recorder;
  tq::host::SinkScope scope(&recorder);
  void* cell = nullptr;
  constexpr uintptr_t kUser1 = 0x0123456789ABCDEF, kUser2 = 0xFEDCBA9876543210;
  const LifeStep steps[] = {
      {"VwLocalUp", [&](PstfProc* q) { e.VwLocalUp(q, &cell, q); }},
      {"VwSetSoRtn", [&](PstfProc* q) { tq::host::InstallRoutines(e, q); }},
      {"VwSetUser", [&](PstfProc* q) { e.VwSetUser(kUser1, kUser2, q); }},
      {"VwStreamOpen", [&](PstfProc* q) { e.VwStreamOpen(file.file(), 7, nullptr, &record, q); }},
      {"VwStreamSection", [&](PstfProc* q) { e.VwStreamSection(nullptr, q); }},
      {"VwStreamRead", [&](PstfProc* q) { e.VwStreamRead(nullptr, q); }},
      {"VwStreamTell", [&](PstfProc* q) { e.VwStreamTell(nullptr, q); }},
      {"VwStreamSeek", [&](PstfProc* q) { e.VwStreamSeek(nullptr, q); }},
      {"VwStreamClose", [&](PstfProc* q) { e.VwStreamClose(nullptr, q); }},
  };
  bool userSet = false;
  for (const LifeStep& step : steps) {
    step.run(p);
    userSet = userSet || std::string(step.name) == "VwSetUser";
    EXPECT_EQ(tq::test::WordAt(p, tq::test::kUser1Offset), userSet ? kUser1 : 0u) << step.name;
    EXPECT_EQ(tq::test::WordAt(p, tq::test::kUser2Offset), userSet ? kUser2 : 0u) << step.name;
    EXPECT_EQ(tq::test::WordAt(p, tq::test::kReservedOffset), 0u) << step.name;
    EXPECT_EQ(tq::test::WordAt(p, tq::test::kNativeHandleOffset), handle) << step.name;
  }
  EXPECT_FALSE(recorder.calls.empty()) << "the read reached the host's routines";
  e.VwFreeProc(p);
}

TEST(NoOpEntryPoints, AreCallableAndDoSpecialGivesZero) {
  const FilterExports& e = Exports();
  EXPECT_EQ(e.VwDoSpecial(), 0);
  EXPECT_EQ(e.SODummy(), 0);
  // A host may pass them anything; they look at none of it.
  using AnyArgs = int32_t (*)(uintptr_t, const void*, int32_t);
  int32_t probe = 42;
  EXPECT_EQ(
      reinterpret_cast<AnyArgs>(reinterpret_cast<void*>(e.VwDoSpecial))(~uintptr_t{0}, &probe, -1),
      0);
  EXPECT_EQ(reinterpret_cast<AnyArgs>(reinterpret_cast<void*>(e.SODummy))(7, nullptr, 9), 0);
  using AnyArgsVoid = void (*)(uintptr_t, const void*, int32_t);
  for (void (*fn)(void) : {e.VwStreamReadRecord, e.VwGetSectionDataFunc, e.VwSetSectionDataFunc}) {
    fn();
    reinterpret_cast<AnyArgsVoid>(fn)(1, &probe, 2);
  }
  EXPECT_EQ(probe, 42);
}

}  // namespace
