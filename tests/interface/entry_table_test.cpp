// VwGetRtns over a host table prefilled with a marker: which entries each interface version
// writes, which it sets to null and which it leaves as the host had them.
#include <array>
#include <string>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/output.h"

namespace {

using tq::host::FilterExports;

// What an entry holds after VwGetRtns.
enum class Want { Untouched, Null, Entry };

struct VersionCase {
  uint32_t version;
  bool base = false;     // entries 0..14 and 17 hold entry points, 15 and 16 null
  bool special = false;  // entry 18 holds VwDoSpecial
  bool nulls19 = false;  // entries 19..22 null
  bool nulls23 = false;  // entries 23..33 null
  int written;           // entries that differ from the host's marker
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << "version " << c.version; }

std::string Name(const testing::TestParamInfo<VersionCase>& info) {
  return "v" + std::to_string(info.param.version);
}

class EntryTableByVersion : public testing::TestWithParam<VersionCase> {};

void* Marker() {
  static char marker;
  return &marker;
}

std::array<void*, 18> EntryPoints(const FilterExports& e) {
  auto p = [](auto fn) { return reinterpret_cast<void*>(fn); };
  return {p(e.VwStreamOpen), p(e.VwStreamSection),   p(e.VwStreamRead),  p(e.VwStreamTell),
          p(e.VwStreamSeek), p(e.VwGetInfo),         p(e.VwGetData),     p(e.VwSetData),
          p(e.VwLocalUp),    p(e.VwLocalDown),       p(e.VwAllocProc),   p(e.VwFreeProc),
          p(e.VwSetUser),    p(e.VwSetSoRtn),        p(e.VwStreamClose), nullptr,
          nullptr,           p(e.VwStreamReadRecord)};
}

TEST_P(EntryTableByVersion, WritesExactlyTheEntriesOfItsVersion) {
  const VersionCase& c = GetParam();
  const FilterExports& e = tq::test::LoadedFilter().exports();
  // Four entries past the 36 show that nothing beyond the table is written.
  std::array<void*, PSTF_ENTRY_TABLE_SIZE + 4> table;
  table.fill(Marker());
  e.VwGetRtns(table.data(), c.version);

  const auto entries = EntryPoints(e);
  int written = 0;
  for (size_t i = 0; i < table.size(); ++i) {
    Want want = Want::Untouched;
    void* entry = nullptr;
    if (i <= 17) {
      if (c.base) want = (i == 15 || i == 16) ? Want::Null : Want::Entry;
      entry = entries[i];
    } else if (i == 18) {
      if (c.special) want = Want::Entry;
      entry = reinterpret_cast<void*>(e.VwDoSpecial);
    } else if (i <= 22) {
      if (c.nulls19) want = Want::Null;
    } else if (i <= 33) {
      if (c.nulls23) want = Want::Null;
    } else if (i <= 35) {
      want = Want::Null;
    }
    switch (want) {
      case Want::Untouched: EXPECT_EQ(table[i], Marker()) << "entry " << i; break;
      case Want::Null: EXPECT_EQ(table[i], nullptr) << "entry " << i; break;
      case Want::Entry: EXPECT_EQ(table[i], entry) << "entry " << i; break;
    }
    if (table[i] != Marker()) ++written;
  }
  EXPECT_EQ(written, c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, EntryTableByVersion,
    testing::Values(
        VersionCase{.version = 0, .written = 2}, VersionCase{.version = 0x10000, .written = 2},
        VersionCase{.version = 1, .base = true, .written = 20},
        VersionCase{.version = 0x10001, .base = true, .written = 20},
        VersionCase{.version = 18, .base = true, .written = 20},
        VersionCase{.version = 19, .base = true, .special = true, .written = 21},
        VersionCase{.version = 22, .base = true, .special = true, .written = 21},
        VersionCase{.version = 23, .base = true, .special = true, .nulls19 = true, .written = 25},
        VersionCase{.version = 29, .base = true, .special = true, .nulls19 = true, .written = 25},
        VersionCase{.version = 30,
                    .base = true,
                    .special = true,
                    .nulls19 = true,
                    .nulls23 = true,
                    .written = 36},
        VersionCase{.version = 65535,
                    .base = true,
                    .special = true,
                    .nulls19 = true,
                    .nulls23 = true,
                    .written = 36},
        VersionCase{.version = 0xFFFF0013, .base = true, .special = true, .written = 21}),
    Name);

// The entries are the filter's real entry points: an instance made and driven through the table
// alone reads a document.
TEST(EntryTable, DrivesAnInstanceThroughTheTable) {
  const auto t = tq::test::LoadedFilter().EntryTable(30);
  auto alloc = reinterpret_cast<VwAllocProcFn>(t[PSTF_ENTRY_ALLOC_PROC]);
  auto localUp = reinterpret_cast<VwLocalUpFn>(t[PSTF_ENTRY_LOCAL_UP]);
  auto setRtn = reinterpret_cast<VwSetSoRtnFn>(t[PSTF_ENTRY_SET_SO_RTN]);
  auto open = reinterpret_cast<VwStreamOpenFn>(t[PSTF_ENTRY_STREAM_OPEN]);
  auto read = reinterpret_cast<VwStreamReadFn>(t[PSTF_ENTRY_STREAM_READ]);
  auto close = reinterpret_cast<VwStreamCloseFn>(t[PSTF_ENTRY_STREAM_CLOSE]);
  auto freeProc = reinterpret_cast<VwFreeProcFn>(t[PSTF_ENTRY_FREE_PROC]);

  PstfProc* p = alloc();
  ASSERT_NE(p, nullptr);
  void* cell = nullptr;
  localUp(p, &cell, p);
  for (const auto& r : tq::host::kOutputRoutines) setRtn(r.id, r.recorder, p);
  tq::host::MemoryFile file("ok");
  PstfOpenRecord record{};
  EXPECT_EQ(open(file.file(), 0, nullptr, &record, p), 0);
  tq::host::Recorder recorder;
  recorder.breaks = tq::host::BreakScript::Fixed(7);
  {
    tq::host::SinkScope scope(&recorder);
    EXPECT_EQ(read(nullptr, p), 7);
  }
  close(nullptr, p);
  freeProc(p);
  EXPECT_EQ(recorder.Text(), u"ok");
}

}  // namespace
