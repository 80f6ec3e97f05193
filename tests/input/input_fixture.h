// An instance over a recording FaultyFile, with the read-buffer option set per test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/raw_instance.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/host/output.h"
#include "tq/testkit/faulty_file.h"
#include "tq/testkit/standin_switches.h"

namespace tq::test {

// Letters without line ends, so one read takes them all.
inline std::string Letters(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
  return s;
}

class InputTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    inst_ = host::Instance::Create(LoadedFilter(), &rec_, &error);
    ASSERT_NE(inst_, nullptr) << error;
  }
  void TearDown() override { inst_.reset(); }

  // A recording file over `bytes`, opened by the instance. The open's own host calls are in the
  // record until the next Trace().
  testkit::FaultyFile& OpenOver(std::string bytes) {
    file_ = std::make_unique<testkit::FaultyFile>(std::move(bytes));
    file_->recording = true;
    EXPECT_EQ(inst_->Open(file_->file()), 0);
    return *file_;
  }

  // The host calls made since the last Trace(), described, and then forgotten.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines = testkit::Describe(file_->calls);
    file_->calls.clear();
    return lines;
  }

  std::vector<std::string> Calls() const { return host::Describe(rec_.calls); }

  int32_t Pos() const { return inst_->GetData().pos; }

  void SetPos(int32_t pos) {
    PstfSaveData d = inst_->GetData();
    d.pos = pos;
    inst_->SetData(d);
  }

  // What an instance without a reader gives: VwStreamTell 1 with pos untouched, VwStreamSeek -1,
  // a read that is an empty document answering its break and leaving pos, a close that does
  // nothing.
  void ExpectEntriesWithoutReader(int32_t pos, int32_t breakAnswer) {
    EXPECT_EQ(DataOf(inst_->proc()).reader, nullptr);
    SetPos(pos);
    EXPECT_EQ(inst_->Tell(), 1);
    EXPECT_EQ(Pos(), pos);
    EXPECT_EQ(inst_->Seek(), -1);
    rec_.calls.clear();
    rec_.breaks = host::BreakScript::Fixed(breakAnswer);
    EXPECT_EQ(inst_->Read(), breakAnswer);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"SO_READSTART 1 0", "SO_BREAK 2 0"}));
    EXPECT_EQ(Pos(), pos);
    inst_->Close();
    EXPECT_EQ(DataOf(inst_->proc()).reader, nullptr);
  }

  // Unavailable unless the test sets it, and unavailable again after the test.
  testkit::ReadBufferOption readBuffer_;
  host::Recorder rec_;
  std::unique_ptr<host::Instance> inst_;
  std::unique_ptr<testkit::FaultyFile> file_;
};

using Lines = std::vector<std::string>;

}  // namespace tq::test
