#include "tq/host/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tq::host {

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::Read: return "Read";
    case FileOp::Seek: return "Seek";
    case FileOp::Tell: return "Tell";
    case FileOp::Info: return "Info";
    case FileOp::Seek64: return "Seek64";
    case FileOp::Tell64: return "Tell64";
  }
  return "?";
}

std::string Describe(const FileCall& call) {
  std::string line = FileOpName(call.op);
  switch (call.op) {
    case FileOp::Read:
      line += " " + std::to_string(call.arg) + " -> " + std::to_string(call.answer);
      break;
    case FileOp::Seek:
    case FileOp::Seek64: line += " " + std::to_string(call.arg); break;
    case FileOp::Tell:
    case FileOp::Tell64:
      if (call.result == 0) line += " -> " + std::to_string(call.answer);
      break;
    case FileOp::Info:
      line += " " + std::to_string(call.arg) + " -> " + std::to_string(call.result);
      break;
  }
  if (call.op != FileOp::Info && call.result != 0) line += " failed";
  return line;
}

FileAdapter::FileAdapter() {
  std::memset(&thunk_, 0, sizeof thunk_);
  thunk_.self = this;
}

HostFile* FileAdapter::file() {
  HostFile& f = thunk_.record;
  f.Read = &FileAdapter::Read;
  f.Seek = &FileAdapter::Seek;
  f.Tell = &FileAdapter::Tell;
  f.Info = &FileAdapter::Info;
  f.Seek64 = faults.no64 ? nullptr : &FileAdapter::Seek64;
  f.Tell64 = faults.no64 ? nullptr : &FileAdapter::Tell64;
  return &f;
}

void FileAdapter::ResetCounters() {
  calls.clear();
  reads_ = 0;
  seeks_ = 0;
}

FileAdapter* FileAdapter::Self(HostFile* f) { return reinterpret_cast<Thunk*>(f)->self; }

bool FileAdapter::Strikes(uint64_t n, uint64_t at) const {
  return at != 0 && n >= at && n < at + faults.failureCount;
}

void FileAdapter::Note(FileOp op, int64_t arg, int64_t answer, int32_t result) {
  if (recording) calls.push_back({op, arg, answer, result});
}

int32_t FileAdapter::Read(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  FileAdapter* self = Self(f);
  const uint64_t n = ++self->reads_;
  if (self->Strikes(n, self->faults.failReadAt)) {
    if (self->faults.failedReadReportsBytes) *got = wanted;
    self->Note(FileOp::Read, wanted, self->faults.failedReadReportsBytes ? wanted : 0, -1);
    return -1;
  }
  uint32_t count = 0;
  const uint32_t limit = self->faults.readLimit;
  const uint32_t asked = limit != 0 && limit < wanted ? limit : wanted;
  if (!self->ReadAt(buffer, asked, &count)) {
    self->Note(FileOp::Read, wanted, 0, -1);
    return -1;
  }
  self->position_ += count;
  *got = count == wanted ? count + self->faults.overReport : count;
  self->Note(FileOp::Read, wanted, *got, 0);
  return 0;
}

int32_t FileAdapter::SeekTo(FileOp op, int64_t offset) {
  const uint64_t n = ++seeks_;
  const int32_t result = (Strikes(n, faults.failSeekAt) || offset < 0) ? -1 : 0;
  if (result == 0) position_ = offset;
  Note(op, offset, 0, result);
  return result;
}

int32_t FileAdapter::Seek(HostFile* f, int32_t mode, uint32_t offset) {
  FileAdapter* self = Self(f);
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return self->SeekTo(FileOp::Seek, offset);
}

int32_t FileAdapter::Seek64(HostFile* f, int32_t mode, int64_t offset) {
  FileAdapter* self = Self(f);
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return self->SeekTo(FileOp::Seek64, offset);
}

int32_t FileAdapter::Tell(HostFile* f, uint32_t* offset) {
  FileAdapter* self = Self(f);
  if (self->faults.tellFails) {
    self->Note(FileOp::Tell, 0, 0, -1);
    return -1;
  }
  const int64_t at = self->position_ + self->faults.tellSkew;
  *offset = static_cast<uint32_t>(at);
  self->Note(FileOp::Tell, 0, static_cast<uint32_t>(at), 0);
  return 0;
}

int32_t FileAdapter::Tell64(HostFile* f, int64_t* offset) {
  FileAdapter* self = Self(f);
  if (self->faults.tellFails) {
    self->Note(FileOp::Tell64, 0, 0, -1);
    return -1;
  }
  const int64_t at = self->position_ + self->faults.tellSkew;
  *offset = at;
  self->Note(FileOp::Tell64, 0, at, 0);
  return 0;
}

int32_t FileAdapter::Info(HostFile* f, int32_t item, void* /*unused*/) {
  FileAdapter* self = Self(f);
  // Item FILE_INFO_64BIT_ITEM asks whether 64-bit positioning may be used.
  const int32_t answer =
      (self->faults.infoNonZero || self->faults.no64 || item != FILE_INFO_64BIT_ITEM) ? 1 : 0;
  self->Note(FileOp::Info, item, 0, answer);
  return answer;
}

MemoryFile::MemoryFile(std::string bytes) : bytes_(std::move(bytes)) {}

bool MemoryFile::ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  const int64_t size = static_cast<int64_t>(bytes_.size());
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
    const ssize_t n = pread(fd_, buffer + total, wanted - total, position_ + total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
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
  if (n != 0) fill_(position_, buffer, n, context_);
  *got = n;
  return true;
}

}  // namespace tq::host
