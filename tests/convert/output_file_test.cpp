// -o DIR: where each output goes, and that an output is there whole or not at all.
#include "convert/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace pstf::convert {
namespace {

TEST(OutputPath, NamesTheOutputAfterTheInput) {
  struct Case {
    const char* name;
    const char* root;
    const char* expected;  // nullptr: refused
  } const cases[] = {
      {"mail/a.pstf", "", "out/a.eml"},
      {"a.pstf", "", "out/a.eml"},
      {"notes.txt", "", "out/notes.txt.eml"},
      {".pstf", "", "out/.pstf.eml"},
      {"-", "", "out/stdin.eml"},
      {"mail/2026/q3/a.pstf", "mail", "out/2026/q3/a.eml"},
      {"mail/2026/q3/a.pstf", "mail/", "out/2026/q3/a.eml"},
      {"mail/./x//a.pstf", "mail", "out/x/a.eml"},
      {"other/a.pstf", "mail", "out/a.eml"},
      {"mailbox/sub/a.pstf", "mail", "out/a.eml"},
      {"mail/../../etc/a.pstf", "mail", nullptr},
      {"dir/", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::string path = OutputPath(c.name, c.root, "out", ".eml", &error);
    if (c.expected) {
      EXPECT_EQ(path, c.expected);
    } else {
      EXPECT_EQ(path, "");
      EXPECT_FALSE(error.empty());
    }
  }
}

// Writes `bytes` through an OutputFile; the error, or empty.
std::string WriteWhole(const std::string& path, std::string_view bytes, bool replace) {
  OutputFile file(path);
  if (file.fd() < 0) return file.error();
  if (write(file.fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return "short write";
  }
  return file.Commit(replace);
}

class OutputFileTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "output-file-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The names in a directory, hidden ones (a temporary file would be one) included.
  static std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string dir_;
};

TEST_F(OutputFileTest, MakesDirectoriesAndKeepsWhatExistsUnlessReplacing) {
  const std::string path = dir_ + "/a/b/m.eml";
  EXPECT_EQ(WriteWhole(path, "first", false), "");
  EXPECT_EQ(Read(path), "first");
  const std::string error = WriteWhole(path, "second", false);
  EXPECT_NE(error.find("exists"), std::string::npos) << error;
  EXPECT_EQ(Read(path), "first");
  EXPECT_EQ(WriteWhole(path, "third", true), "");
  EXPECT_EQ(Read(path), "third");
  EXPECT_EQ(Names(dir_ + "/a/b"), std::vector<std::string>{"m.eml"});
}

TEST_F(OutputFileTest, LeavesNothingBehindWhenItFails) {
  // A directory where the output's name should go: the rename fails after the write.
  ASSERT_EQ(mkdir((dir_ + "/taken.eml").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/taken.eml/inside").c_str(), 0777), 0);
  EXPECT_NE(WriteWhole(dir_ + "/taken.eml", "x", true), "");
  EXPECT_NE(WriteWhole(dir_ + "/taken.eml", "x", false), "");
  // A file where a directory on the way should be.
  { std::ofstream(dir_ + "/file") << "x"; }
  EXPECT_NE(WriteWhole(dir_ + "/file/m.eml", "x", false), "");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"file", "taken.eml"}));
  // A document that fails is never committed: nothing of it stays.
  {
    OutputFile abandoned(dir_ + "/failed.eml");
    ASSERT_GE(abandoned.fd(), 0);
    ASSERT_EQ(write(abandoned.fd(), "half", 4), 4);
  }
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"file", "taken.eml"}));
}

TEST(PlanOutputs, RefusesTheLaterOfTwoInputsWithOneOutput) {
  const OutputPlan plan = PlanOutputs({"a/x.pstf", "b/x.pstf", "mail/sub/y.pstf", "mail/../z.pstf"},
                                      {"", "", "mail", "mail"}, "out", ".csv");
  EXPECT_EQ(plan.paths, (std::vector<std::string>{"out/x.csv", "", "out/sub/y.csv", ""}));
  EXPECT_EQ(plan.errors[0], "");
  EXPECT_NE(plan.errors[1].find("earlier"), std::string::npos);
  EXPECT_NE(plan.errors[3], "");
}

}  // namespace
}  // namespace pstf::convert
