// -o DIR: where each output goes, and that an output is there whole or not at all.
#include "convert/output_file.h"

#include <dirent.h>
#include <fcntl.h>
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
      {"mail/a.pstf", "", "a.eml"},
      {"a.pstf", "", "a.eml"},
      {"A.PSTF", "", "A.eml"},
      {"b.Pstf", "", "b.eml"},
      {"notes.txt", "", "notes.txt.eml"},
      {".pstf", "", ".pstf.eml"},
      {"-", "", "stdin.eml"},
      {"mail/2026/q3/a.pstf", "mail", "2026/q3/a.eml"},
      {"mail/2026/q3/a.pstf", "mail/", "2026/q3/a.eml"},
      {"mail/./x//a.pstf", "mail", "x/a.eml"},
      {"other/a.pstf", "mail", "a.eml"},
      {"mailbox/sub/a.pstf", "mail", "a.eml"},
      {"mail/../../etc/a.pstf", "mail", nullptr},
      {"dir/", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const std::string path = OutputPath(c.name, c.root, ".eml", &error);
    if (c.expected) {
      EXPECT_EQ(path, c.expected);
    } else {
      EXPECT_EQ(path, "");
      EXPECT_FALSE(error.empty());
    }
  }
}

// Writes `bytes` through an OutputFile at `below` under `dir`; the error, or empty.
std::string WriteWhole(const std::string& dir, const std::string& below, std::string_view bytes,
                       bool replace) {
  const OutputDirectory top(dir);
  OutputFile file(top, below);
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
  const std::string path = dir_ + "/out/a/b/m.eml";
  EXPECT_EQ(WriteWhole(dir_ + "/out", "a/b/m.eml", "first", false), "");
  EXPECT_EQ(Read(path), "first");
  const std::string error = WriteWhole(dir_ + "/out", "a/b/m.eml", "second", false);
  EXPECT_EQ(error, path + ": exists");
  EXPECT_EQ(Read(path), "first");
  EXPECT_EQ(WriteWhole(dir_ + "/out", "a/b/m.eml", "third", true), "");
  EXPECT_EQ(Read(path), "third");
  EXPECT_EQ(Names(dir_ + "/out/a/b"), std::vector<std::string>{"m.eml"});
  // Made as any new file is, for the creation mask to decide.
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A link below the output directory is not followed, wherever it stands on the way.
TEST_F(OutputFileTest, RefusesALinkOnTheWay) {
  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/out").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/out/a").c_str(), 0777), 0);
  ASSERT_EQ(symlink("../../elsewhere", (dir_ + "/out/a/link").c_str()), 0);
  for (const bool replace : {false, true}) {
    EXPECT_EQ(WriteWhole(dir_ + "/out", "a/link/m.eml", "x", replace),
              dir_ + "/out/a/link: is a symbolic link (outputs are not written through links)");
    EXPECT_EQ(WriteWhole(dir_ + "/out", "a/link/deeper/m.eml", "x", replace),
              dir_ + "/out/a/link: is a symbolic link (outputs are not written through links)");
  }
  EXPECT_EQ(Names(dir_ + "/elsewhere"), std::vector<std::string>{});
  EXPECT_EQ(Names(dir_ + "/out/a"), std::vector<std::string>{"link"});
}

TEST_F(OutputFileTest, LeavesNothingBehindWhenItFails) {
  // A directory where the output's name should go: the rename fails after the write.
  ASSERT_EQ(mkdir((dir_ + "/taken.eml").c_str(), 0777), 0);
  ASSERT_EQ(mkdir((dir_ + "/taken.eml/inside").c_str(), 0777), 0);
  EXPECT_NE(WriteWhole(dir_, "taken.eml", "x", true), "");
  EXPECT_NE(WriteWhole(dir_, "taken.eml", "x", false), "");
  // A file where a directory on the way should be.
  { std::ofstream(dir_ + "/file") << "x"; }
  EXPECT_EQ(WriteWhole(dir_, "file/m.eml", "x", false), dir_ + "/file: Not a directory");
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"file", "taken.eml"}));
  // A document that fails is never committed: nothing of it stays.
  {
    const OutputDirectory top(dir_);
    OutputFile abandoned(top, "failed.eml");
    ASSERT_GE(abandoned.fd(), 0);
    ASSERT_EQ(write(abandoned.fd(), "half", 4), 4);
  }
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"file", "taken.eml"}));
}

TEST(PlanOutputs, RefusesTheLaterOfTwoInputsWithOneOutput) {
  const OutputPlan plan = PlanOutputs({"a/x.pstf", "b/x.pstf", "mail/sub/y.pstf", "mail/../z.pstf"},
                                      {"", "", "mail", "mail"}, "out", ".csv");
  EXPECT_EQ(plan.paths, (std::vector<std::string>{"x.csv", "", "sub/y.csv", ""}));
  EXPECT_EQ(plan.Shown(2), "out/sub/y.csv");
  EXPECT_EQ(plan.errors[0], "");
  EXPECT_NE(plan.errors[1].find("earlier"), std::string::npos);
  EXPECT_NE(plan.errors[3], "");
}

// A name held in the table of temporary names is what a signal handler removes; one forgotten or
// removed by its holder is not touched again.
TEST_F(OutputFileTest, TemporaryNamesGoWithTheSignalCleanup) {
  const int dir = open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  TemporaryName removed, kept, gone;
  for (TemporaryName* name : {&removed, &kept, &gone}) {
    const int fd = name->Create(dir, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(std::string(name->name()).rfind(".pstfdump-", 0), 0u) << name->name();
  }
  EXPECT_EQ(Names(dir_).size(), 3u);
  const std::string keptName = kept.name();
  ASSERT_EQ(renameat(dir, keptName.c_str(), dir, "kept"), 0);
  kept.Forget();
  gone.Remove();
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{removed.name(), "kept"}));
  RemoveTemporaryNames();
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"kept"});
  close(dir);
}

}  // namespace
}  // namespace pstf::convert
