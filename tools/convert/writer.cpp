/*
 * Passes buffered and direct bytes in order to a descriptor or a spool, and once a failure is
 * recorded sends no more.
 */
#include "writer.h"

#include <unistd.h>

#include <cerrno>

#include "spool.h"

namespace pstf::convert {

Writer::Writer(int fd, Around aroundWrite) : fd_(fd), around_(std::move(aroundWrite)) {
  buffer_.reserve(kBlock + 4096);
}

Writer::Writer(Spool& spool) : spool_(&spool) { buffer_.reserve(kBlock + 4096); }

Writer::~Writer() { Flush(); }

void Writer::WriteAll(const char* data, size_t n) {
  if (spool_ != nullptr) {
    if (failed()) return;
    spool_->Append({data, n});
    if (spool_->failed()) Fail(spool_->error());
    return;
  }
  // write may take only part: of 10000 bytes, 4096 taken leaves 5904 for the next turn.
  while (n > 0 && !failed()) {
    const ssize_t w = write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      Fail(w < 0 ? errno : EIO);  // no byte taken and no errno: the device gave up
      return;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
}

void Writer::Emit(const char* data, size_t n) {
  if (around_) {
    around_([&] { WriteAll(data, n); });
  } else {
    WriteAll(data, n);
  }
}

void Writer::Flush() {
  if (buffer_.empty()) return;
  Emit(buffer_.data(), buffer_.size());
  // Cleared even when the write failed, so the destructor's Flush cannot send the same bytes
  // again.
  buffer_.clear();
}

void Writer::Write(const char* data, size_t n) {
  // Buffered bytes are older, so they must go out first.
  Flush();
  Emit(data, n);
}

}  // namespace pstf::convert
