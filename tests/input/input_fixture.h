// An instance over a recording MemoryFile, with the read-buffer option set per test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "tq/host/host_file.h"
#include "tq/host/instance.h"
#include "tq/host/output.h"
#include "tq/host/standin.h"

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
    TqUtilClearReadBufferOption();
    std::string error;
    inst_ = host::Instance::Create(LoadedFilter(), &rec_, &error);
    ASSERT_NE(inst_, nullptr) << error;
  }
  void TearDown() override {
    inst_.reset();
    TqUtilClearReadBufferOption();
  }

  // A recording file over `bytes`, opened by the instance. The open's own host calls are in the
  // record until the next Trace().
  host::MemoryFile& OpenOver(std::string bytes) {
    file_ = std::make_unique<host::MemoryFile>(std::move(bytes));
    file_->recording = true;
    EXPECT_EQ(inst_->Open(file_->file()), 0);
    return *file_;
  }

  // The host calls made since the last Trace(), described, and then forgotten.
  std::vector<std::string> Trace() {
    std::vector<std::string> lines;
    for (const host::FileCall& c : file_->calls) lines.push_back(host::Describe(c));
    file_->calls.clear();
    return lines;
  }

  std::vector<std::string> Calls() const {
    std::vector<std::string> lines;
    for (const host::OutputCall& c : rec_.calls) lines.push_back(host::Describe(c));
    return lines;
  }

  int32_t Pos() const { return inst_->GetData().pos; }

  void SetPos(int32_t pos) {
    PstfSaveData d = inst_->GetData();
    d.pos = pos;
    inst_->SetData(d);
  }

  host::Recorder rec_;
  std::unique_ptr<host::Instance> inst_;
  std::unique_ptr<host::MemoryFile> file_;
};

using Lines = std::vector<std::string>;

}  // namespace tq::test
