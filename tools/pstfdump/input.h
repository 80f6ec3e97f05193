// Opening a FILE argument as the host's file object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tq/host/host_file.h"

namespace pstfdump {

// A regular file is read in place through its descriptor; standard input, pipes and devices are
// read into memory first, since the filter positions the file at will.
class Input {
 public:
  // Opens `name` ("-": standard input). On failure file() is null and error() gives the reason.
  static Input Open(const std::string& name);

  Input(Input&& other) noexcept;
  Input& operator=(Input&&) = delete;
  Input(const Input&) = delete;
  ~Input();

  tq::host::FileAdapter* file() const { return file_.get(); }
  const std::string& error() const { return error_; }
  int64_t size() const { return file_ ? file_->size() : 0; }
  // After reading: why a read of the file failed, or empty.
  std::string ReadFailure() const;

 private:
  Input() = default;
  std::unique_ptr<tq::host::FileAdapter> file_;
  tq::host::FdFile* fdFile_ = nullptr;  // file_, when it reads through a descriptor
  int fd_ = -1;                         // owned, closed at the end
  std::string error_;
};

}  // namespace pstfdump
