// A host file over bytes in memory whose every call is decided as it comes, by a function the test
// or fuzzer gives: a Read may deliver fewer bytes than asked, fail, or answer 0 before the end; a
// seek or a tell may fail. What the filter must make of such a host is judged against one clean
// read of the same bytes, so the file itself keeps no record beyond its position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tq/host/host_file.h"
#include "tq/testkit/faulty_file.h"

namespace tq::testkit {

// What the host does on one call of one of its routines.
struct FileAnswer {
  bool fail = false;   // the routine answers failure: a Read reports no bytes, a tell no position
  uint32_t limit = 0;  // Read: deliver at most this many bytes; 0: all that were asked
  bool zero = false;   // Read: report 0 bytes although some remain
};

class ScriptedFile : public host::HostFileAdapter<ScriptedFile> {
 public:
  using Decide = std::function<FileAnswer(FileOp op)>;

  // `wide`: the host offers Seek64 and Tell64 and answers yes to the 64-bit question.
  ScriptedFile(std::string bytes, bool wide, Decide decide);

  int64_t position() const { return position_; }

  // The routines of the record.
  int32_t Read(uint8_t* buffer, uint32_t wanted, uint32_t* got);
  int32_t Seek(int32_t mode, uint32_t offset);
  int32_t Tell(uint32_t* offset);
  int32_t Info(int32_t item, void* unused);
  int32_t Seek64(int32_t mode, int64_t offset);
  int32_t Tell64(int64_t* offset);

 private:
  int32_t SeekTo(FileOp op, int32_t mode, int64_t offset);

  std::string bytes_;
  bool wide_;
  Decide decide_;
  int64_t position_ = 0;
};

}  // namespace tq::testkit
