#include "tq/host/stream_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tq::host {

namespace {

// Bytes kept behind the filter's position when the window moves on: far more than the filter ever
// seeks back, and than the document layer looks back over for one element.
constexpr size_t kLookBack = 64 * 1024;
// The window's usual size: one move of kLookBack bytes per this many bytes read.
constexpr size_t kWindow = 1024 * 1024;
// The least the window grows by while it is smaller than what a read asks for: it takes what the
// input gives, so a large read buffer asked of a small file costs what the file holds.
constexpr size_t kGrowth = 64 * 1024;

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

StreamFile::StreamFile(int fd, bool owned, bool seekable, int64_t size)
    : fd_(fd), owned_(owned), seekable_(seekable), size_(size) {}

StreamFile::~StreamFile() {
  // Standard input on a file is left where a reader of it leaves it: after what was read.
  if (fromHere_) lseek(fd_, origin_ + furthest_, SEEK_SET);
  if (owned_ && fd_ >= 0) close(fd_);
}

std::unique_ptr<StreamFile> StreamFile::Open(const std::string& path, std::string* error) {
  if (path == "-") {
    // Read from where it stands, as any reader of standard input reads it: bytes the caller took
    // before are not the document's. Offset 0 of the document is that place.
    auto file = FromDescriptor(STDIN_FILENO, false);
    if (file->seekable_) {
      const off_t here = lseek(STDIN_FILENO, 0, SEEK_CUR);
      if (here > 0) {
        file->origin_ = here;
        file->size_ = std::max<int64_t>(0, file->size_ - here);
      }
      file->fromHere_ = here >= 0;
    }
    return file;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot open", errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = Reason("cannot stat", errno);
    close(fd);
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = "is a directory";
    close(fd);
    return nullptr;
  }
  return FromDescriptor(fd, true);
}

std::unique_ptr<StreamFile> StreamFile::FromDescriptor(int fd, bool owned) {
  struct stat st;
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  return std::unique_ptr<StreamFile>(
      new StreamFile(fd, owned, regular, regular ? static_cast<int64_t>(st.st_size) : -1));
}

std::unique_ptr<StreamFile> StreamFile::FromBytes(std::string bytes) {
  auto file = std::unique_ptr<StreamFile>(
      new StreamFile(-1, false, true, static_cast<int64_t>(bytes.size())));
  file->memory_ = true;
  file->window_.assign(bytes.begin(), bytes.end());
  file->taken_ = file->size_;
  return file;
}

std::unique_ptr<StreamFile> StreamFile::FromPull(Pull pull, void* context, int64_t size,
                                                 bool seekable) {
  auto file = std::unique_ptr<StreamFile>(new StreamFile(-1, false, seekable, size));
  file->pull_ = pull;
  file->pullContext_ = context;
  return file;
}

int64_t StreamFile::SizeNow() const {
  if (memory_ || !seekable_ || pull_ != nullptr) return size_;
  struct stat st;
  return fstat(fd_, &st) == 0 ? std::max<int64_t>(0, st.st_size - origin_) : size_;
}

void StreamFile::DropBefore(int64_t offset) {
  offset = std::min(offset, windowEnd());
  if (offset <= windowStart_) return;
  const size_t n = static_cast<size_t>(offset - windowStart_);
  if (discard_ != nullptr) discard_(windowStart_, window_.data(), n, discardContext_);
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(n));
  windowStart_ = offset;
}

bool StreamFile::Append(size_t n) {
  const size_t old = window_.size();
  size_t got = 0;
  if (!seekable_ && wait_ != nullptr && fd_ >= 0) {
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, 0) == 0) wait_(waitContext_);
  }
  while (got < n) {
    // Room for the rest where the window already has it, else for as much again as it holds: it
    // grows by what the input gives, not by what was asked.
    const size_t room = window_.capacity() - old - got;
    const size_t piece = std::min(n - got, std::max({kGrowth, got, room}));
    window_.resize(old + got + piece);
    uint8_t* const into = window_.data() + old + got;
    const int64_t at = windowStart_ + static_cast<int64_t>(old + got);
    const ssize_t r = pull_ != nullptr ? pull_(pullContext_, at, into, piece)
                      : seekable_      ? pread(fd_, into, piece, origin_ + at)
                                       : read(fd_, into, piece);
    // Down to what the read gave: a shrink, which keeps the bytes.
    window_.resize(old + got + static_cast<size_t>(std::max<ssize_t>(r, 0)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      if (readError_ == 0) readError_ = errno;
      return false;
    }
    if (r == 0) {
      ended_ = !seekable_;
      break;
    }
    got += static_cast<size_t>(r);
    taken_.fetch_add(r, std::memory_order_relaxed);
    furthest_ = std::max(furthest_, windowEnd());
    // A pipe gives what it has: the filter takes a short count as it comes, and the reader of a
    // slow pipe sees each piece as soon as it is written.
    if (!seekable_) break;
  }
  return true;
}

bool StreamFile::Fill(int64_t offset, uint32_t wanted) {
  if (memory_) return true;
  if (seekable_ && (offset < windowStart_ || offset > windowEnd())) {
    DropBefore(windowEnd());
    windowStart_ = offset;
  }
  const int64_t end = offset + wanted;
  const size_t room = std::max(kWindow, static_cast<size_t>(wanted) + 2 * kLookBack);
  while (windowEnd() < end && !ended_) {
    // A pipe that has given bytes past the position gives them as a short count: waiting for the
    // rest of the buffer would hold back the output of what has come until the writer sends more.
    if (!seekable_ && windowEnd() > offset) break;
    if (window_.size() + static_cast<size_t>(end - windowEnd()) > room) {
      // Keep kLookBack bytes before the position; the rest may go.
      DropBefore(std::min(offset, windowEnd()) - static_cast<int64_t>(kLookBack));
    }
    const size_t chunk = std::min(static_cast<size_t>(end - windowEnd()), room - window_.size());
    const size_t before = window_.size();
    if (!Append(chunk)) return false;
    if (window_.size() == before) break;                      // the end of the input
    if (seekable_ && window_.size() < before + chunk) break;  // a regular file's end
  }
  return true;
}

bool StreamFile::ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  if (cancelled_.load(std::memory_order_relaxed)) {
    if (readError_ == 0) readError_ = ECANCELED;
    return false;
  }
  if (position_ < windowStart_ && !seekable_) {
    if (readError_ == 0) readError_ = ESPIPE;
    return false;
  }
  if (!Fill(position_, wanted)) return false;
  const int64_t available = std::max<int64_t>(0, windowEnd() - position_);
  const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(available, wanted));
  if (n != 0) std::memcpy(buffer, Bytes(position_, n), n);
  *got = n;
  return true;
}

}  // namespace tq::host
