// Bytes for standard output, an output file or a spool, made in a buffer and written in blocks as
// they come.
#pragma once

#include <cerrno>
#include <functional>
#include <string>

namespace pstf::convert {

class Spool;

class Writer {
 public:
  // Writes to `fd`, which stays the caller's. `aroundWrite`, when set, is given each write to make
  // (so that a progress line can be taken off the terminal first).
  using Around = std::function<void(const std::function<void()>& write)>;
  explicit Writer(int fd, Around aroundWrite = {});
  // Writes into `spool` (a file's output that waits for its turn); the spool's failure is this
  // writer's.
  explicit Writer(Spool& spool);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // What is appended here is written at the next Flush, or once a block has gathered.
  std::string& out() { return buffer_; }
  void Gathered() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush();
  // Writes what is gathered, then `n` bytes from `data` as they stand, without copying them into
  // the buffer first (for output made in blocks of its own).
  void Write(const char* data, size_t n);
  // A write failed (a full disk, a closed pipe); nothing more is written.
  bool failed() const { return error_ != 0; }
  // The errno of that failure, for the line that reports it.
  int error() const { return error_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  // One write to make, given to `around_` when there is one.
  void Emit(const char* data, size_t n);
  void WriteAll(const char* data, size_t n);
  void Fail(int error) { error_ = error != 0 ? error : EIO; }
  int fd_ = -1;
  Spool* spool_ = nullptr;
  Around around_;
  std::string buffer_;
  int error_ = 0;  // 0 until a write fails
};

}  // namespace pstf::convert
