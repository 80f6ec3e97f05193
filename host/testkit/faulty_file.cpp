/*
 * Wraps a file adapter in a HostFile whose operations can be made to fail, fall short or give
 * wrong answers as faults asks, while recording the calls. The filter's call lands in a static
 * function, which finds its FaultyFile through Self, applies the fault and otherwise passes the
 * call to the inner adapter. Reads and seeks are numbered from 1, and those numbers pick the calls
 * that fail. Describe turns the recorded calls into lines of text for comparison.
 */
#include "tq/testkit/faulty_file.h"

#include <cstring>

namespace tq::testkit {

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
      // A read that fails yet reports bytes shows both, as in "Read 100 -> 100 failed".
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
  // For Info a nonzero result is an answer and has been printed already, so it is not called a
  // failure.
  if (call.op != FileOp::Info && call.result != 0) line += " failed";
  return line;
}

std::vector<std::string> Describe(std::span<const FileCall> calls) {
  std::vector<std::string> lines;
  lines.reserve(calls.size());
  for (const FileCall& c : calls) lines.push_back(Describe(c));
  return lines;
}

// The thunk keeps the address of this object, so a FaultyFile must stay where it was built while
// its HostFile is in use.
FaultyFile::FaultyFile(std::unique_ptr<host::FileAdapter> inner) : inner_(std::move(inner)) {
  std::memset(&thunk_, 0, sizeof thunk_);
  thunk_.self = this;
}

FaultyFile::FaultyFile(std::string bytes)
    : FaultyFile(std::make_unique<host::MemoryFile>(std::move(bytes))) {}

FaultyFile::FaultyFile(int64_t length, host::GeneratedFile::Fill fill, void* context)
    : FaultyFile(std::make_unique<host::GeneratedFile>(length, fill, context)) {}

HostFile* FaultyFile::file() {
  HostFile& f = thunk_.record;
  f.Read = &FaultyFile::Read;
  f.Seek = &FaultyFile::Seek;
  f.Tell = &FaultyFile::Tell;
  f.Info = &FaultyFile::Info;
  // Chosen anew on each call of file(), so a change to no64 reaches the record only when file() is
  // called again.
  f.Seek64 = faults.no64 ? nullptr : &FaultyFile::Seek64;
  f.Tell64 = faults.no64 ? nullptr : &FaultyFile::Tell64;
  return &f;
}

// Numbering starts over, so a failReadAt of 1 strikes the next read again. The faults and the
// inner file's position are left alone.
void FaultyFile::ResetCounters() {
  calls.clear();
  reads_ = 0;
  seeks_ = 0;
}

// The cast holds only while record sits at the very start of Thunk.
FaultyFile* FaultyFile::Self(HostFile* f) { return reinterpret_cast<Thunk*>(f)->self; }

bool FaultyFile::Strikes(uint64_t n, uint64_t at) const {
  // With at 3 and failureCount 2, calls 3 and 4 fail and call 5 works again. An at of 0 turns the
  // fault off.
  return at != 0 && n >= at && n < at + faults.failureCount;
}

void FaultyFile::Note(FileOp op, int64_t arg, int64_t answer, int32_t result) {
  if (recording) calls.push_back({op, arg, answer, result});
}

int32_t FaultyFile::Read(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  FaultyFile* self = Self(f);
  const FileFaults& faults = self->faults;
  const uint64_t n = ++self->reads_;
  if (self->Strikes(n, faults.failReadAt)) {
    // Without this fault a failed read leaves *got untouched.
    if (faults.failedReadReportsBytes) *got = wanted;
    self->Note(FileOp::Read, wanted, faults.failedReadReportsBytes ? wanted : 0, -1);
    return -1;
  }
  const uint32_t limit = faults.readLimit;
  // The limit shortens what is asked of the inner file, giving a short count before the end: limit
  // 10 and wanted 100 read 10 bytes. overReport applies only when the caller's full amount came,
  // so 100 of 100 bytes with overReport 5 are reported as 105.
  const uint32_t asked = limit != 0 && limit < wanted ? limit : wanted;
  HostFile* in = self->inner_->file();
  uint32_t count = 0;
  if (in->Read(in, buffer, asked, &count) != 0) {
    self->Note(FileOp::Read, wanted, 0, -1);
    return -1;
  }
  *got = count == wanted ? count + faults.overReport : count;
  self->Note(FileOp::Read, wanted, *got, 0);
  return 0;
}

// A seek that is to fail fails before the adapter sees it, so the position stays where it was.
int32_t FaultyFile::SeekTo(FileOp op, int64_t offset) {
  // Seek and Seek64 share this count, so failSeekAt numbers them together, failed ones included.
  const uint64_t n = ++seeks_;
  int32_t result = -1;
  if (!Strikes(n, faults.failSeekAt)) {
    HostFile* in = inner_->file();
    result = op == FileOp::Seek64 ? in->Seek64(in, HOSTFILE_SEEK_SET, offset)
                                  : in->Seek(in, HOSTFILE_SEEK_SET, static_cast<uint32_t>(offset));
  }
  Note(op, offset, 0, result);
  return result;
}

int32_t FaultyFile::Seek(HostFile* f, int32_t mode, uint32_t offset) {
  // Other modes are refused before SeekTo, so they are neither counted nor recorded.
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return Self(f)->SeekTo(FileOp::Seek, offset);
}

int32_t FaultyFile::Seek64(HostFile* f, int32_t mode, int64_t offset) {
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return Self(f)->SeekTo(FileOp::Seek64, offset);
}

int32_t FaultyFile::Tell(HostFile* f, uint32_t* offset) {
  FaultyFile* self = Self(f);
  if (self->faults.tellFails) {
    self->Note(FileOp::Tell, 0, 0, -1);
    return -1;
  }
  HostFile* in = self->inner_->file();
  uint32_t at = 0;
  const int32_t result = in->Tell(in, &at);
  if (result == 0) {
    // Wraps at 32 bits: position 10 with skew -3 gives 7, position 0 with skew -1 gives
    // 4294967295. The inner position does not move.
    at = static_cast<uint32_t>(at + self->faults.tellSkew);
    *offset = at;
  }
  self->Note(FileOp::Tell, 0, result == 0 ? at : 0, result);
  return result;
}

int32_t FaultyFile::Tell64(HostFile* f, int64_t* offset) {
  FaultyFile* self = Self(f);
  if (self->faults.tellFails) {
    self->Note(FileOp::Tell64, 0, 0, -1);
    return -1;
  }
  HostFile* in = self->inner_->file();
  int64_t at = 0;
  const int32_t result = in->Tell64(in, &at);
  if (result == 0) {
    at += self->faults.tellSkew;
    *offset = at;
  }
  // The log holds the skewed offset, the one the caller was given.
  self->Note(FileOp::Tell64, 0, result == 0 ? at : 0, result);
  return result;
}

int32_t FaultyFile::Info(HostFile* f, int32_t item, void* unused) {
  FaultyFile* self = Self(f);
  int32_t answer = 1;
  // Both faults answer 1 without asking the inner file, so no64 changes this answer along with the
  // missing 64-bit pointers.
  if (!self->faults.infoNonZero && !self->faults.no64) {
    HostFile* in = self->inner_->file();
    answer = in->Info(in, item, unused);
  }
  self->Note(FileOp::Info, item, 0, answer);
  return answer;
}

}  // namespace tq::testkit
