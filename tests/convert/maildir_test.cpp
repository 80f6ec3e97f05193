// --format maildir: the Maildir's three directories, a message in new only once whole, each
// under a name of its own, nothing left in tmp, and no link followed out of the Maildir.
#include "convert/maildir.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pstf::convert {
namespace {

class MaildirTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "maildir-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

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
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string Deliver(const Maildir& box, std::string_view bytes, bool commit) {
    MaildirDelivery d(box);
    if (d.fd() < 0) return d.error();
    if (write(d.fd(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      return "short write";
    }
    // In tmp, not yet in new, while it is written.
    if (Names(box.path() + "/new").size() != delivered_) return "seen in new before its end";
    if (!commit) return "abandoned";
    const std::string error = d.Commit();
    if (error.empty()) ++delivered_;
    return error;
  }

  std::string dir_;
  static inline size_t delivered_ = 0;
};

TEST_F(MaildirTest, MessagesGoToNewWholeUnderNamesOfTheirOwn) {
  delivered_ = 0;
  std::string error;
  const auto box = Maildir::Open(dir_ + "/mail/archive", &error);
  ASSERT_TRUE(box) << error;
  EXPECT_EQ(Names(dir_ + "/mail/archive"), (std::vector<std::string>{"cur", "new", "tmp"}));
  EXPECT_EQ(Deliver(*box, "Subject: one\n\n1\n", true), "");
  EXPECT_EQ(Deliver(*box, "Subject: gone\n\n", false), "abandoned");
  EXPECT_EQ(Deliver(*box, "Subject: two\n\n2\n", true), "");
  // Deliveries on several threads at once never share a name.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i) {
        MaildirDelivery d(*box);
        ASSERT_GE(d.fd(), 0);
        ASSERT_EQ(write(d.fd(), "x\n", 2), 2);
        ASSERT_EQ(d.Commit(), "");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  const std::vector<std::string> fresh = Names(dir_ + "/mail/archive/new");
  EXPECT_EQ(fresh.size(), 102u);
  EXPECT_EQ(std::set<std::string>(fresh.begin(), fresh.end()).size(), fresh.size());
  EXPECT_EQ(Names(dir_ + "/mail/archive/tmp"), std::vector<std::string>{});
  std::set<std::string> texts;
  for (const std::string& n : fresh) {
    EXPECT_EQ(n.find_first_of(":/"), std::string::npos) << n;
    texts.insert(Read(dir_ + "/mail/archive/new/" + n));
  }
  EXPECT_EQ(texts, (std::set<std::string>{"Subject: one\n\n1\n", "Subject: two\n\n2\n", "x\n"}));
  // A Maildir opened again takes what is there.
  EXPECT_TRUE(Maildir::Open(dir_ + "/mail/archive", &error)) << error;
}

TEST_F(MaildirTest, RefusesWhatIsNoDirectoryOfIt) {
  std::string error;
  // A link planted in place of new would send messages out of the Maildir.
  ASSERT_EQ(mkdir((dir_ + "/box").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(symlink("../elsewhere", (dir_ + "/box/new").c_str()), 0);
  EXPECT_FALSE(Maildir::Open(dir_ + "/box", &error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  // A file where the Maildir or one of its directories should be.
  { std::ofstream(dir_ + "/file") << "x"; }
  EXPECT_FALSE(Maildir::Open(dir_ + "/file", &error));
  EXPECT_FALSE(Maildir::Open(dir_ + "/file/box", &error));
  ASSERT_EQ(mkdir((dir_ + "/box2").c_str(), 0700), 0);
  { std::ofstream(dir_ + "/box2/tmp") << "x"; }
  EXPECT_FALSE(Maildir::Open(dir_ + "/box2", &error));
  EXPECT_EQ(Names(dir_ + "/elsewhere"), std::vector<std::string>{});
}

}  // namespace
}  // namespace pstf::convert
