#include "spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "temporary_name.h"

namespace pstf::convert {

namespace {

// What a reader of a spool file holds of it at a time.
constexpr size_t kWindow = 64 * 1024;

}  // namespace

int SpillFile() {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  const int fd = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without O_TMPFILE: a file made under a name of its own, unlinked at once.
  const int parent = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parent < 0) return -1;
  TemporaryName name;
  const int made = name.Create(parent, 0600);
  const int error = errno;
  name.Remove();
  close(parent);
  errno = error;
  return made;
}

Spool::~Spool() {
  // The file goes unread: its last block need not be written.
  if (file_) file_->out().clear();
  file_.reset();
  if (fd_ >= 0) close(fd_);
}

void Spool::MoveToFile() {
  fd_ = SpillFile();
  if (fd_ < 0) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  file_.emplace(fd_);
  file_->out() = std::move(memory_);
  memory_ = std::string();
  file_->Gathered();
  if (file_->failed()) error_ = file_->error();
}

void Spool::Append(std::string_view bytes) {
  if (failed()) return;
  size_ += bytes.size();
  Tail().append(bytes);
  if (file_) {
    file_->Gathered();
    if (file_->failed()) error_ = file_->error();
  } else if (memory_.size() > held_) {
    MoveToFile();
  }
}

void Spool::Overwrite(uint64_t pos, std::string_view bytes) {
  if (failed()) return;
  std::string& tail = Tail();
  const uint64_t tailStart = size_ - tail.size();
  if (pos >= tailStart) {
    tail.replace(pos - tailStart, bytes.size(), bytes);
    return;
  }
  // Bytes already in the file; a change that reaches into the tail is made in two parts.
  const size_t inFile = static_cast<size_t>(std::min<uint64_t>(bytes.size(), tailStart - pos));
  if (pwrite(fd_, bytes.data(), inFile, static_cast<off_t>(pos)) != static_cast<ssize_t>(inFile)) {
    error_ = errno != 0 ? errno : EIO;
    return;
  }
  if (inFile < bytes.size()) tail.replace(0, bytes.size() - inFile, bytes.substr(inFile));
}

bool Spool::Ready() {
  if (file_ && !failed()) {
    file_->Flush();
    if (file_->failed()) error_ = file_->error();
  }
  return !failed();
}

std::string Spool::Failure() const {
  if (!failed()) return {};
  return std::string(readBack_ ? "cannot read back a temporary file: "
                               : "cannot write a temporary file: ") +
         std::strerror(error_);
}

size_t Spool::ReadFile(uint64_t pos, char* into, size_t n) const {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = pread(fd_, into + got, n - got, static_cast<off_t>(pos + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

bool Spool::CopyTo(Writer& out, bool* partly) {
  if (partly) *partly = false;
  if (!Ready()) return false;
  if (!inFile()) {
    out.Write(memory_.data(), memory_.size());
    return true;
  }
  const auto readFailure = [this](int error) {
    error_ = error != 0 ? error : EIO;
    readBack_ = true;
    return false;
  };
  // A file that holds less than was written to it (cut by someone else) is found before any of
  // it is passed on.
  struct stat st;
  if (fstat(fd_, &st) != 0) return readFailure(errno);
  if (static_cast<uint64_t>(st.st_size) != size_) return readFailure(EIO);
  std::string block(static_cast<size_t>(std::min<uint64_t>(kWindow, size_)), '\0');
  for (uint64_t pos = 0; pos < size_;) {
    errno = 0;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(block.size(), size_ - pos));
    const size_t got = ReadFile(pos, block.data(), want);
    if (got < want) {
      if (partly) *partly = pos > 0;
      return readFailure(errno);
    }
    out.Write(block.data(), got);
    pos += got;
  }
  return true;
}

SpoolReader::SpoolReader(const Spool& spool) : size_(spool.size()) {
  if (spool.inFile()) {
    spool_ = &spool;
  } else {
    view_ = spool.held();
  }
}

bool SpoolReader::Refill(uint64_t pos) {
  if (!spool_ || pos >= size_) return false;
  window_.resize(static_cast<size_t>(std::min<uint64_t>(kWindow, size_ - pos)));
  const size_t got = spool_->ReadFile(pos, window_.data(), window_.size());
  if (got < window_.size()) {
    // The file holds less than was written to it: what follows cannot be given.
    failed_ = true;
    view_ = {};
    return false;
  }
  base_ = pos;
  view_ = window_;
  return true;
}

std::string_view SpoolReader::From(uint64_t pos, uint64_t end) {
  end = std::min(end, size_);
  if (pos >= end) return {};
  if (!(pos - base_ < view_.size()) && !Refill(pos)) return {};
  const std::string_view rest = view_.substr(static_cast<size_t>(pos - base_));
  return rest.substr(0, static_cast<size_t>(std::min<uint64_t>(rest.size(), end - pos)));
}

std::string SpoolReader::Copy(uint64_t pos, uint64_t n) {
  std::string out;
  for (std::string_view part; !(part = From(pos, pos + n)).empty();
       pos += part.size(), n -= part.size()) {
    out.append(part);
  }
  return out;
}

}  // namespace pstf::convert
