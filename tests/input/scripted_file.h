// A host file over bytes in memory whose every call is decided as it comes, by a function the test
// or fuzzer gives: a Read may deliver fewer bytes than asked, fail, or answer 0 before the end; a
// seek or a tell may fail. What the filter must make of such a host is judged against one clean
// read of the same bytes, so the file itself keeps no record beyond its position.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tq/testkit/faulty_file.h"
#include "tq_pstf.h"

namespace tq::test {

// What the host does on one call of one of its routines.
struct FileAnswer {
  bool fail = false;   // the routine answers failure: a Read reports no bytes, a tell no position
  uint32_t limit = 0;  // Read: deliver at most this many bytes; 0: all that were asked
  bool zero = false;   // Read: report 0 bytes although some remain
};

class ScriptedFile {
 public:
  using Decide = std::function<FileAnswer(testkit::FileOp op)>;

  // `wide`: the host offers Seek64 and Tell64 and answers yes to the 64-bit question.
  ScriptedFile(std::string bytes, bool wide, Decide decide)
      : bytes_(std::move(bytes)), wide_(wide), decide_(std::move(decide)) {
    std::memset(&thunk_, 0, sizeof thunk_);
    thunk_.self = this;
    HostFile& f = thunk_.record;
    f.Read = &Read;
    f.Seek = &Seek;
    f.Tell = &Tell;
    f.Info = &Info;
    f.Seek64 = wide ? &Seek64 : nullptr;
    f.Tell64 = wide ? &Tell64 : nullptr;
  }
  ScriptedFile(const ScriptedFile&) = delete;
  ScriptedFile& operator=(const ScriptedFile&) = delete;

  HostFile* file() { return &thunk_.record; }
  int64_t position() const { return position_; }

 private:
  struct Thunk {
    HostFile record;  // first member: the filter hands this address back
    ScriptedFile* self;
  };
  static ScriptedFile* Self(HostFile* f) { return reinterpret_cast<Thunk*>(f)->self; }

  static int32_t Read(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    ScriptedFile* s = Self(f);
    const FileAnswer a = s->decide_(testkit::FileOp::Read);
    if (a.fail) return -1;
    const int64_t size = static_cast<int64_t>(s->bytes_.size());
    const int64_t left = s->position_ >= size ? 0 : size - s->position_;
    uint32_t n = left < wanted ? static_cast<uint32_t>(left) : wanted;
    if (a.limit != 0 && a.limit < n) n = a.limit;
    if (a.zero) n = 0;
    if (n != 0) std::memcpy(buffer, s->bytes_.data() + s->position_, n);
    s->position_ += n;
    *got = n;
    return 0;
  }
  int32_t SeekTo(testkit::FileOp op, int32_t mode, int64_t offset) {
    if (decide_(op).fail || mode != HOSTFILE_SEEK_SET || offset < 0) return -1;
    position_ = offset;
    return 0;
  }
  static int32_t Seek(HostFile* f, int32_t mode, uint32_t offset) {
    return Self(f)->SeekTo(testkit::FileOp::Seek, mode, offset);
  }
  static int32_t Seek64(HostFile* f, int32_t mode, int64_t offset) {
    return Self(f)->SeekTo(testkit::FileOp::Seek64, mode, offset);
  }
  static int32_t Tell(HostFile* f, uint32_t* offset) {
    ScriptedFile* s = Self(f);
    if (s->decide_(testkit::FileOp::Tell).fail) return -1;
    *offset = static_cast<uint32_t>(s->position_);
    return 0;
  }
  static int32_t Tell64(HostFile* f, int64_t* offset) {
    ScriptedFile* s = Self(f);
    if (s->decide_(testkit::FileOp::Tell64).fail) return -1;
    *offset = s->position_;
    return 0;
  }
  static int32_t Info(HostFile* f, int32_t item, void* /*unused*/) {
    return Self(f)->wide_ && item == FILE_INFO_64BIT_ITEM ? 0 : 1;
  }

  Thunk thunk_;
  std::string bytes_;
  bool wide_;
  Decide decide_;
  int64_t position_ = 0;
};

}  // namespace tq::test
