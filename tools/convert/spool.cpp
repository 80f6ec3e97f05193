#include "spool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pstf::convert {

namespace {

// What a reader of a spool file holds of it at a time.
constexpr size_t kWindow = 64 * 1024;

}  // namespace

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
