// A host file that stands in front of one of the host's adapters and makes its routines fail, lie
// or stop short on cue, and keeps a record of every call the filter makes. Tests, fuzzers and
// benchmarks give the filter this record instead of the adapter's own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tq/host/host_file.h"

namespace tq::testkit {

enum class FileOp : uint8_t { Read, Seek, Tell, Info, Seek64, Tell64 };
const char* FileOpName(FileOp op);

struct FileCall {
  FileOp op;
  int64_t arg;     // Read: bytes wanted; Seek/Seek64: offset; Info: item; Tell/Tell64: 0
  int64_t answer;  // Read: bytes reported; Tell/Tell64: position reported; else 0
  int32_t result;
  bool operator==(const FileCall&) const = default;
};

// One line for a call: `Read 2048 -> 904`, `Seek64 1024`, `Tell -> 4096`, `Info 24 -> 0`; a failed
// Read, Seek or Seek64 ends in ` failed`, and a failed Tell or Tell64, which reports nothing, reads
// `Tell failed`.
std::string Describe(const FileCall& call);
// One line for each call.
std::vector<std::string> Describe(std::span<const FileCall> calls);

struct FileFaults {
  uint64_t failReadAt = 0;    // the Nth Read (1-based, counted from the last Reset) fails; 0: none
  uint64_t failSeekAt = 0;    // the Nth Seek or Seek64 fails
  uint32_t failureCount = 1;  // how many calls in a row fail from the Nth on
  bool infoNonZero = false;   // Info answers "no" to every item
  bool no64 = false;          // Seek64 and Tell64 absent (null)
  int64_t tellSkew = 0;       // Tell and Tell64 report the position plus this
  bool tellFails = false;     // Tell and Tell64 answer failure and write no position
  bool failedReadReportsBytes = false;  // a failing Read still writes a byte count
  uint32_t readLimit = 0;   // a Read delivers at most this many bytes (a legal short read); 0: all
  uint32_t overReport = 0;  // a Read that fills the buffer reports this many bytes more
};

class FaultyFile : public host::HostFileAdapter<FaultyFile> {
 public:
  explicit FaultyFile(std::unique_ptr<host::FileAdapter> inner);
  // Over bytes held in memory.
  explicit FaultyFile(std::string bytes);
  // Over bytes made on demand (host::GeneratedFile).
  FaultyFile(int64_t length, host::GeneratedFile::Fill fill, void* context);

  // The record the filter is given. Re-read after changing faults.no64.
  HostFile* file();

  FileFaults faults;
  bool recording = false;
  std::vector<FileCall> calls;

  // Clears the record and the call counters the faults count by (not the position).
  void ResetCounters();
  uint64_t reads() const { return reads_; }
  uint64_t seeks() const { return seeks_; }

  int64_t size() const { return inner_->size(); }
  int64_t position() const { return inner_->position(); }
  host::FileAdapter& inner() { return *inner_; }

  // The routines of the record: each goes to the inner adapter unless a fault says otherwise.
  int32_t Read(uint8_t* buffer, uint32_t wanted, uint32_t* got);
  int32_t Seek(int32_t mode, uint32_t offset);
  int32_t Tell(uint32_t* offset);
  int32_t Info(int32_t item, void* unused);
  int32_t Seek64(int32_t mode, int64_t offset);
  int32_t Tell64(int64_t* offset);

 private:
  int32_t SeekTo(FileOp op, int64_t offset);
  template <typename Offset>
  int32_t TellAs(FileOp op, Offset* offset, int32_t (host::FileAdapter::*tell)(Offset*));
  void Note(FileOp op, int64_t arg, int64_t answer, int32_t result);
  bool Strikes(uint64_t n, uint64_t at) const;

  std::unique_ptr<host::FileAdapter> inner_;
  uint64_t reads_ = 0;
  uint64_t seeks_ = 0;
};

}  // namespace tq::testkit
