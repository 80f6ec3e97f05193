// Bytes for standard output or a spill file, made in a buffer and written in blocks as they come.
#pragma once

#include <functional>
#include <string>

namespace pstfdump {

class Writer {
 public:
  // Writes to `fd`, which stays the caller's. `aroundWrite`, when set, is given each write to make
  // (so that a progress line can be taken off the terminal first).
  using Around = std::function<void(const std::function<void()>& write)>;
  explicit Writer(int fd, Around aroundWrite = {});
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // What is appended here is written at the next Flush, or once a block has gathered.
  std::string& out() { return buffer_; }
  void Gathered() {
    if (buffer_.size() >= kBlock) Flush();
  }
  void Flush();
  // Copies everything in `fd` from its start (a spill file) to this writer.
  void CopyFrom(int fd);
  // A write failed (a full disk, a closed pipe); nothing more is written.
  bool failed() const { return failed_; }

 private:
  static constexpr size_t kBlock = 64 * 1024;
  void WriteAll(const char* data, size_t n);
  int fd_;
  Around around_;
  std::string buffer_;
  bool failed_ = false;
};

// An unlinked temporary file, for output that must wait (a file read ahead of its turn, the body of
// a json object behind its fields). -1 when none can be made.
int SpillFile();

}  // namespace pstfdump
