#include "writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace pstf::convert {

Writer::Writer(int fd, Around aroundWrite) : fd_(fd), around_(std::move(aroundWrite)) {
  buffer_.reserve(kBlock + 4096);
}

Writer::~Writer() { Flush(); }

void Writer::WriteAll(const char* data, size_t n) {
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
  buffer_.clear();
}

void Writer::Write(const char* data, size_t n) {
  Flush();
  Emit(data, n);
}

void Writer::CopyFrom(int fd) {
  Flush();
  if (lseek(fd, 0, SEEK_SET) != 0) {
    Fail(errno);
    return;
  }
  char block[kBlock];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Fail(errno);
      return;
    }
    if (n == 0) return;
    buffer_.append(block, static_cast<size_t>(n));
    Flush();
  }
}

int SpillFile() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  const int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // A file system without O_TMPFILE: make a file and unlink it at once.
  std::string path = std::string(dir) + "/pstfdump-XXXXXX";
  const int made = mkstemp(path.data());
  if (made >= 0) unlink(path.c_str());
  return made;
}

}  // namespace pstf::convert
