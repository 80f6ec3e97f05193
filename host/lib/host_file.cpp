/*
 * Serves read, seek and tell requests from a string in memory, a file descriptor or a generator
 * callback. FileAdapter keeps the position and the read statistics; each source's ReadAt starts at
 * position_ and leaves moving it to Read. Reaching the end is a success with a short or zero
 * count, not a failure.
 */
#include "tq/host/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq::host {

// Statistics are updated before the read, so failed attempts count too. On failure position_ and
// *got stay as they were.
int32_t FileAdapter::Read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  ++stats_.reads;
  if (wanted > stats_.largest) stats_.largest = wanted;
  uint32_t count = 0;
  if (!ReadAt(buffer, wanted, &count)) return -1;
  position_ += count;
  *got = count;
  return 0;
}

// A position past the end is accepted; the next read there gives zero bytes.
int32_t FileAdapter::SeekTo(int64_t offset) {
  if (offset < 0) return -1;
  position_ = offset;
  return 0;
}

int32_t FileAdapter::Seek(int32_t mode, uint32_t offset) {
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return SeekTo(offset);
}

int32_t FileAdapter::Seek64(int32_t mode, int64_t offset) {
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return SeekTo(offset);
}

// The 32-bit Tell reports the low 32 bits, as a host without 64-bit positions would.
int32_t FileAdapter::Tell(uint32_t* offset) {
  *offset = static_cast<uint32_t>(position_);
  return 0;
}

int32_t FileAdapter::Tell64(int64_t* offset) {
  *offset = position_;
  return 0;
}

// Item FILE_INFO_64BIT_ITEM asks whether 64-bit positioning may be used: it may. Every other item
// is answered "no".
int32_t FileAdapter::Info(int32_t item, void* /*unused*/) {
  return item == FILE_INFO_64BIT_ITEM ? 0 : 1;
}

MemoryFile::MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

bool MemoryFile::ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  const int64_t size = static_cast<int64_t>(bytes_.size());
  // With 10 bytes and position_ 8, a request for 4 gets 2; from 10 on it gets 0.
  const int64_t available = position_ >= size ? 0 : size - position_;
  const uint32_t n = available < wanted ? static_cast<uint32_t>(available) : wanted;
  if (n != 0) std::memcpy(buffer, bytes_.data() + position_, n);
  *got = n;
  return true;
}

FdFile::FdFile(int fd) : fd_(fd) {}

int64_t FdFile::size() const {
  struct stat st;
  return fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool FdFile::ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  uint32_t total = 0;
  while (total < wanted) {
    // pread leaves the descriptor's own offset alone; short reads are continued until the request
    // is filled or the end comes.
    const ssize_t n = pread(fd_, buffer + total, wanted - total, position_ + total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The first errno is kept; later failures do not replace it.
      if (readError_ == 0) readError_ = errno;
      return false;
    }
    if (n == 0) break;
    total += static_cast<uint32_t>(n);
  }
  *got = total;
  return true;
}

GeneratedFile::GeneratedFile(int64_t length, Fill fill, void* context)
    : length_(length), fill_(fill), context_(context) {}

bool GeneratedFile::ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  const int64_t available = position_ >= length_ ? 0 : length_ - position_;
  const uint32_t n = available < wanted ? static_cast<uint32_t>(available) : wanted;
  // The callback gets the absolute position and is not called for an empty range.
  if (n != 0) fill_(position_, buffer, n, context_);
  *got = n;
  return true;
}

}  // namespace tq::host
