// The progress line at every terminal width: it never wraps, and what it shows is whole, each
// number with its unit.
#include "pstfdump/progress.h"

#include <gtest/gtest.h>

#include <regex>

namespace pstfdump {
namespace {

size_t Columns(const std::string& s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Every part the line may show, each whole: the files done, the file being read with what of it is
// read, the rate, the time left.
const std::regex kWholeParts(
    "((pstfdump: \\d+ of \\d+ files|\\d+ of \\d+ files|\\d+/\\d+)"
    "(, (.+?: )?(\\d+\\.\\d MB( of \\d+\\.\\d MB \\(\\d+%\\))?|\\d+%))?"
    "(, \\d+\\.\\d MB/s)?"
    "(, (\\d+ s|\\d+:\\d\\d|\\d+:\\d\\d:\\d\\d) left)?)?");

struct Row {
  const char* what;
  ProgressState state;
  const char* wide;  // the line when there is room for all of it
};

const Row kRows[] = {
    {.what = "a pipe",
     .state = {.done = 0,
               .total = 1,
               .name = "-",
               .read = 12'300'000,
               .size = -1,
               .rate = 45.6,
               .secondsLeft = -1},
     .wide = "pstfdump: 0 of 1 files, -: 12.3 MB, 45.6 MB/s"},
    {.what = "a file of known size",
     .state = {.done = 1,
               .total = 4,
               .name = "examples/quarterly-review.pstf",
               .read = 1'000'000,
               .size = 3'000'000,
               .rate = 12.3,
               .secondsLeft = 83},
     .wide = "pstfdump: 1 of 4 files, examples/quarterly-review.pstf: 1.0 MB of 3.0 MB (33%), "
             "12.3 MB/s, 1:23 left"},
    {.what = "between files",
     .state =
         {.done = 2, .total = 4, .name = "", .read = 0, .size = -1, .rate = 3.0, .secondsLeft = 5},
     .wide = "pstfdump: 2 of 4 files, 3.0 MB/s, 5 s left"},
    {.what = "hours left, a name not in ASCII",
     .state = {.done = 10,
               .total = 12'000,
               .name = "Grüße aus Köln.pstf",
               .read = 0,
               .size = 52'000'000'000,
               .rate = 0.4,
               .secondsLeft = 3725},
     .wide = "pstfdump: 10 of 12000 files, Grüße aus Köln.pstf: 0.0 MB of 52000.0 MB (0%), "
             "0.4 MB/s, 1:02:05 left"},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.what; }

class ProgressTextTest : public testing::TestWithParam<Row> {};

TEST_P(ProgressTextTest, ShowsWholePartsThatFit) {
  const Row& row = GetParam();
  size_t previous = 0;
  for (size_t width = 0; width <= 200; ++width) {
    SCOPED_TRACE(width);
    const std::string line = ProgressText(row.state, width);
    EXPECT_LE(Columns(line), width > 0 ? width - 1 : 0) << line;
    EXPECT_TRUE(std::regex_match(line, kWholeParts)) << line;
    // More room never shows less.
    EXPECT_GE(Columns(line), previous) << line;
    previous = Columns(line);
  }
  EXPECT_EQ(ProgressText(row.state, 200), row.wide);
}

TEST_P(ProgressTextTest, GivesUpTheNameFirstAndTheCountLast) {
  const Row& row = GetParam();
  const std::string wide = row.wide;
  if (Columns(row.state.name) >= 3) {
    // One column short: the name is cut, with an ellipsis, and nothing else goes.
    const std::string line = ProgressText(row.state, Columns(wide));
    const size_t cut = line.find("\u2026: ");
    ASSERT_NE(cut, std::string::npos) << line;
    EXPECT_EQ(line.substr(cut + std::string("\u2026").size()),
              wide.substr(wide.find(row.state.name) + row.state.name.size()));
  }
  const std::string count = "pstfdump: " + std::to_string(row.state.done) + " of " +
                            std::to_string(row.state.total) + " files";
  for (size_t width = Columns(count) + 1; width <= 200; ++width) {
    EXPECT_EQ(ProgressText(row.state, width).rfind(count, 0), 0u) << width;
  }
  EXPECT_EQ(ProgressText(row.state, 0), "");
  EXPECT_EQ(ProgressText(row.state, 1), "");
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressTextTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& row) {
                           std::string name;
                           for (const char* c = row.param.what; *c != '\0'; ++c) {
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace pstfdump
