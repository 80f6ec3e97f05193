// HostFile adapters: the host's file object over a memory buffer or a file descriptor, with a
// record of every call and switches that make the host's routines fail or lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tq_pstf.h"

namespace tq::host {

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

class FileAdapter {
 public:
  FileAdapter(const FileAdapter&) = delete;
  FileAdapter& operator=(const FileAdapter&) = delete;
  virtual ~FileAdapter() = default;

  // The record the filter is given. Re-read after changing faults.no64.
  HostFile* file();

  FileFaults faults;
  bool recording = false;
  std::vector<FileCall> calls;

  // Clears the record and the call counters the faults count by (not the position).
  void ResetCounters();
  uint64_t reads() const { return reads_; }
  uint64_t seeks() const { return seeks_; }

  virtual int64_t size() const = 0;
  int64_t position() const { return position_; }

 protected:
  FileAdapter();
  // Reads up to `wanted` bytes at position_ into `buffer`; false on an error.
  virtual bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) = 0;
  int64_t position_ = 0;

 private:
  struct Thunk {
    HostFile record;  // first member: the filter hands this address back
    FileAdapter* self;
  };
  static FileAdapter* Self(HostFile* f);
  static int32_t Read(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got);
  static int32_t Seek(HostFile* f, int32_t mode, uint32_t offset);
  static int32_t Tell(HostFile* f, uint32_t* offset);
  static int32_t Info(HostFile* f, int32_t item, void* unused);
  static int32_t Seek64(HostFile* f, int32_t mode, int64_t offset);
  static int32_t Tell64(HostFile* f, int64_t* offset);
  int32_t SeekTo(FileOp op, int64_t offset);
  void Note(FileOp op, int64_t arg, int64_t answer, int32_t result);
  bool Strikes(uint64_t n, uint64_t at) const;

  Thunk thunk_;
  uint64_t reads_ = 0;
  uint64_t seeks_ = 0;
};

// Bytes held in memory (copied in).
class MemoryFile final : public FileAdapter {
 public:
  explicit MemoryFile(std::string bytes);
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  const std::string& bytes() const { return bytes_; }

 private:
  bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
  std::string bytes_;
};

// A file descriptor, read with pread at 64-bit offsets; the descriptor stays the caller's.
class FdFile final : public FileAdapter {
 public:
  explicit FdFile(int fd);
  int64_t size() const override;
  // The errno of the first read that failed (the filter sees such a read as the end of input), or
  // 0.
  int readError() const { return readError_; }

 private:
  bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
  int fd_;
  int readError_ = 0;
};

// Bytes made on demand by a function of the offset, so any length streams in constant memory.
class GeneratedFile final : public FileAdapter {
 public:
  // `fill` writes `length` bytes of the document starting at `offset` into `out`.
  using Fill = void (*)(int64_t offset, uint8_t* out, uint32_t length, void* context);
  GeneratedFile(int64_t length, Fill fill, void* context);
  int64_t size() const override { return length_; }

 private:
  bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
  int64_t length_;
  Fill fill_;
  void* context_;
};

}  // namespace tq::host
