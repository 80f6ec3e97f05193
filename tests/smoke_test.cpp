#include "support/filter_fixture.h"
#include "tq/host/session.h"

namespace {

TEST(Smoke, PlainTextReachesTheHost) {
  const auto doc = tq::host::ReadBytes(tq::test::LoadedFilter(), "Hi\n");
  ASSERT_TRUE(doc.ok) << doc.error;
  std::vector<std::string> lines;
  for (const auto& c : doc.calls) lines.push_back(tq::host::Describe(c));
  EXPECT_EQ(lines, (std::vector<std::string>{"SO_SECTIONSTART 0 0 0", "SO_STREAMCODE 0x14B00000",
                                             "SO_READSTART 1 0", "SO_CHAR 0x48", "SO_CHAR 0x69",
                                             "SO_BREAK 1 0", "SO_BREAK 2 0"}));
}

}  // namespace
