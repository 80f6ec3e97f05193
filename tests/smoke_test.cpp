// The whole path a host takes: load the filter by name, drive an instance over a file, get the
// document's calls.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/session.h"
#include "tq/testkit/faulty_file.h"

namespace {

using tq::host::Describe;
using tq::host::OutputCall;

std::vector<std::string> Lines(const std::vector<OutputCall>& calls) { return Describe(calls); }

TEST(Smoke, PlainTextReachesTheHost) {
  const auto doc = tq::host::ReadBytes(tq::test::LoadedFilter(), "Hi\n");
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(Lines(doc.calls),
            (std::vector<std::string>{"SO_SECTIONSTART 0 0 0", "SO_STREAMCODE 0x14B00000",
                                      "SO_READSTART 1 0", "SO_CHAR 0x48", "SO_CHAR 0x69",
                                      "SO_BREAK 1 0", "SO_BREAK 2 0"}));
}

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

struct LoadCase {
  const char* name;
  std::string path;
  std::string reason;  // what the one-line error must say after the path
};

// A case prints as its name: gtest would otherwise print its raw bytes, padding included.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadFailure : public testing::TestWithParam<LoadCase> {};

// A library that cannot be loaded, or one that is not the filter, is refused with a line that
// names it and says why.
TEST_P(LoadFailure, NamesTheLibraryAndTheReason) {
  const LoadCase& c = GetParam();
  std::string error;
  EXPECT_EQ(tq::host::Filter::Load(c.path, &error), nullptr);
  EXPECT_EQ(error.rfind(c.path + ": " + c.reason, 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoadFailure,
    testing::Values(LoadCase{"missing", Directory(TQ_TEST_FILTER_PATH) + "/libtq_absent.so",
                             "cannot load filter: "},
                    // A host library beside the filter loads, but exports none of its names.
                    LoadCase{"not_the_filter", Directory(TQ_TEST_FILTER_PATH) + "/libtq_core.so",
                             "filter lacks export VwGetRtns"}),
    [](const testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

const std::string kExample = std::string(TQ_TEST_EXAMPLES_DIR) + "/short.pstf";

std::string ExampleBytes() {
  std::ifstream in(kExample, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct AdapterCase {
  const char* name;
  bool fromFd;
  uint32_t readLimit;
  bool no64;
};

void PrintTo(const AdapterCase& c, std::ostream* os) { *os << c.name; }

class BundledExample : public testing::TestWithParam<AdapterCase> {};

// The bundled example gives the same calls over bytes in memory and over a descriptor, whether the
// host reads it whole, in short pieces, or offers only 32-bit positioning.
TEST_P(BundledExample, ReadsAlikeThroughEveryFileAdapter) {
  const AdapterCase& c = GetParam();
  const std::string bytes = ExampleBytes();
  ASSERT_FALSE(bytes.empty()) << kExample;
  const auto reference = tq::host::ReadBytes(tq::test::LoadedFilter(), bytes);
  ASSERT_TRUE(reference.ok) << reference.error;

  std::unique_ptr<tq::host::FileAdapter> adapter;
  int fd = -1;
  if (c.fromFd) {
    fd = open(kExample.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << kExample;
    adapter = std::make_unique<tq::host::FdFile>(fd);
  } else {
    adapter = std::make_unique<tq::host::MemoryFile>(bytes);
  }
  auto file = std::make_unique<tq::testkit::FaultyFile>(std::move(adapter));
  EXPECT_EQ(file->size(), static_cast<int64_t>(bytes.size()));
  file->faults.readLimit = c.readLimit;
  file->faults.no64 = c.no64;
  const auto doc = tq::host::ReadDocument(tq::test::LoadedFilter(), file->file());
  if (fd >= 0) close(fd);
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(Lines(doc.calls), Lines(reference.calls));
  ASSERT_EQ(doc.chunks.size(), 1u);
  EXPECT_EQ(doc.chunks[0].saved.pos, static_cast<int32_t>(bytes.size()));

  // And the calls are the document's: its subject field comes first.
  const std::vector<std::string> lines = Lines(doc.calls);
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[3].rfind("SO_LEADCODE ", 0), 0u) << lines[3];
  EXPECT_EQ(lines[4], "SO_LEADMARK 1");
  EXPECT_EQ(lines[5].rfind("SO_FIELDBEGIN 0x290004 0 ", 0), 0u) << lines[5];
  EXPECT_EQ(lines[6], "SO_CHAR 0x51");  // Q
}

INSTANTIATE_TEST_SUITE_P(Adapters, BundledExample,
                         testing::Values(AdapterCase{"memory", false, 0, false},
                                         AdapterCase{"fd", true, 0, false},
                                         AdapterCase{"fd_short_reads", true, 7, false},
                                         AdapterCase{"fd_32_bit", true, 0, true}),
                         [](const testing::TestParamInfo<AdapterCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
