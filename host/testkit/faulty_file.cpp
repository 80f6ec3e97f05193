/*
 * Passes file calls on to an inner adapter and bends the outcome where a fault is set. Reads and
 * seeks advance separate counters that decide when a fault strikes, while tells and Info depend on
 * plain switches. Both seeks share one counter and one path, and both tells share one template.
 * Note stores the outcome while recording is on, and Describe turns stored calls into text.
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
  // Info is left out because its non-zero result means "no" and not a failure, and its line
  // already shows that result.
  if (call.op != FileOp::Info && call.result != 0) line += " failed";
  return line;
}

std::vector<std::string> Describe(std::span<const FileCall> calls) {
  std::vector<std::string> lines;
  lines.reserve(calls.size());
  for (const FileCall& c : calls) lines.push_back(Describe(c));
  return lines;
}

FaultyFile::FaultyFile(std::unique_ptr<host::FileAdapter> inner) : inner_(std::move(inner)) {}

FaultyFile::FaultyFile(std::string bytes)
    : FaultyFile(std::make_unique<host::MemoryFile>(std::move(bytes))) {}

FaultyFile::FaultyFile(int64_t length, host::GeneratedFile::Fill fill, void* context)
    : FaultyFile(std::make_unique<host::GeneratedFile>(length, fill, context)) {}

HostFile* FaultyFile::file() {
  Offer64(!faults.no64);
  return HostFileAdapter::file();
}

void FaultyFile::ResetCounters() {
  calls.clear();
  // The faults themselves stay set, so after this a failReadAt of 2 counts to the second read from
  // here.
  reads_ = 0;
  seeks_ = 0;
}

bool FaultyFile::Strikes(uint64_t n, uint64_t at) const {
  // An at of 3 with a failureCount of 2 strikes calls 3 and 4; call 5 no longer passes the last
  // test. An at of 0 turns the fault off, since counting starts at 1.
  return at != 0 && n >= at && n < at + faults.failureCount;
}

void FaultyFile::Note(FileOp op, int64_t arg, int64_t answer, int32_t result) {
  if (recording) calls.push_back({op, arg, answer, result});
}

int32_t FaultyFile::Read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  const uint64_t n = ++reads_;
  if (Strikes(n, faults.failReadAt)) {
    if (faults.failedReadReportsBytes) *got = wanted;
    Note(FileOp::Read, wanted, faults.failedReadReportsBytes ? wanted : 0, -1);
    return -1;
  }
  // The limit cuts only the request passed inward; the full-read test below still compares with
  // wanted. Wanting 2048 with a limit of 904 reports 904 at most, while a full 2048 with an
  // overReport of 10 reports 2058.
  const uint32_t limit = faults.readLimit;
  const uint32_t asked = limit != 0 && limit < wanted ? limit : wanted;
  uint32_t count = 0;
  if (inner_->Read(buffer, asked, &count) != 0) {
    Note(FileOp::Read, wanted, 0, -1);
    return -1;
  }
  *got = count == wanted ? count + faults.overReport : count;
  Note(FileOp::Read, wanted, *got, 0);
  return 0;
}

// A seek that is to fail fails before the adapter sees it, so the position stays where it was.
int32_t FaultyFile::SeekTo(FileOp op, int64_t offset) {
  const uint64_t n = ++seeks_;
  int32_t result = -1;
  if (!Strikes(n, faults.failSeekAt)) {
    result = op == FileOp::Seek64 ? inner_->Seek64(HOSTFILE_SEEK_SET, offset)
                                  : inner_->Seek(HOSTFILE_SEEK_SET, static_cast<uint32_t>(offset));
  }
  Note(op, offset, 0, result);
  return result;
}

int32_t FaultyFile::Seek(int32_t mode, uint32_t offset) {
  // Refused before the counter moves, so a seek in another mode is neither recorded nor counted
  // towards failSeekAt.
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return SeekTo(FileOp::Seek, offset);
}

int32_t FaultyFile::Seek64(int32_t mode, int64_t offset) {
  if (mode != HOSTFILE_SEEK_SET) return -1;
  return SeekTo(FileOp::Seek64, offset);
}

// Tell and Tell64 alike: the inner adapter's answer in the routine's own width, moved by the skew
// (modulo 2^32 for the 32-bit one) or withheld.
template <typename Offset>
int32_t FaultyFile::TellAs(FileOp op, Offset* offset, int32_t (host::FileAdapter::*tell)(Offset*)) {
  if (faults.tellFails) {
    Note(op, 0, 0, -1);
    return -1;
  }
  Offset at = 0;
  const int32_t result = (inner_.get()->*tell)(&at);
  if (result == 0) {
    // The cast back to Offset makes the wrap: position 0 with a skew of -1 becomes 4294967295 in
    // Tell and stays -1 in Tell64.
    at = static_cast<Offset>(at + faults.tellSkew);
    *offset = at;
  }
  Note(op, 0, result == 0 ? static_cast<int64_t>(at) : 0, result);
  return result;
}

int32_t FaultyFile::Tell(uint32_t* offset) {
  return TellAs(FileOp::Tell, offset, &host::FileAdapter::Tell);
}

int32_t FaultyFile::Tell64(int64_t* offset) {
  return TellAs(FileOp::Tell64, offset, &host::FileAdapter::Tell64);
}

int32_t FaultyFile::Info(int32_t item, void* unused) {
  // no64 answers "no" here as well, so that the answer agrees with the absent Seek64 and Tell64.
  const int32_t answer = faults.infoNonZero || faults.no64 ? 1 : inner_->Info(item, unused);
  Note(FileOp::Info, item, 0, answer);
  return answer;
}

}  // namespace tq::testkit
