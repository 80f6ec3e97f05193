// Several instances at once, one per thread, each over its own document: every thread's calls equal
// a single-threaded read of the same document. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "robust_support.h"
#include "tq/host/session.h"

namespace tq::test {
namespace {

struct ThreadCase {
  const char* name;
  int32_t paragraphAnswer;  // 0: one read; 1: a read per break
  bool textOutput;
};

const ThreadCase kThreadCases[] = {
    {"OneRead", 0, true},
    {"ReadPerBreak", 1, true},
    {"TextOff", 1, false},
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class ConcurrentInstances : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(ConcurrentInstances, EachThreadReadsAsAlone) {
  const ThreadCase& tc = GetParam();
  // Builds fresh options for each read, so the threads do not share one ReadOptions object.
  auto options = [&] {
    host::ReadOptions o;
    o.breaks = host::BreakScript::ByKind(tc.paragraphAnswer, 0);
    o.textOutput = tc.textOutput;
    return o;
  };
  std::vector<std::string> docs;
  for (const auto& d : SampleDocuments()) docs.push_back(d.bytes);
  // The second set puts 41 bytes before each sample, so the same elements are also read at shifted
  // offsets. Six samples give twelve documents, and so twelve threads.
  for (const auto& d : SampleDocuments()) docs.push_back(std::string(40, 'x') + "\n" + d.bytes);
  // Filled before any thread starts and only read afterwards, so the threads can compare against
  // it without a lock.
  std::vector<std::vector<host::OutputCall>> expected;
  for (const auto& d : docs) {
    const auto doc = host::ReadBytes(LoadedFilter(), d, options());
    ASSERT_TRUE(doc.ok) << doc.error;
    expected.push_back(doc.calls);
  }

  constexpr int kRounds = 25;
  // Sized up front, with one element per thread: each thread writes only its own, so no lock is
  // needed.
  std::vector<int> mismatches(docs.size(), 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < docs.size(); ++t) {
    // t is captured by value because the loop goes on changing it; the objects captured by
    // reference outlive the threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const auto doc = host::ReadBytes(LoadedFilter(), docs[t], options());
        if (!doc.ok || doc.calls != expected[t]) ++mismatches[t];
      }
    });
  }
  // The counts are read only after every join, which makes the threads' writes visible here.
  for (auto& th : threads) th.join();
  for (size_t t = 0; t < docs.size(); ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

std::string CaseName(const ::testing::TestParamInfo<ThreadCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Robustness, ConcurrentInstances, ::testing::ValuesIn(kThreadCases),
                         CaseName);

}  // namespace
}  // namespace tq::test
