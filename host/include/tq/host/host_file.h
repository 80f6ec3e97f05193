// HostFile adapters: the host's file object over a memory buffer, a file descriptor or bytes made
// on demand. Each adapter is one HostFile record the filter reads through; the test kit wraps one
// to make its routines fail or lie (tq/testkit/faulty_file.h).
#pragma once

#include <cstdint>
#include <string>

#include "tq_pstf.h"

namespace tq::host {

// How the filter read a file: enough for a host to report its reads without keeping them.
struct ReadStats {
  uint64_t reads = 0;    // Read calls, failed ones included
  uint32_t largest = 0;  // the most bytes one Read asked for
};

class FileAdapter {
 public:
  FileAdapter(const FileAdapter&) = delete;
  FileAdapter& operator=(const FileAdapter&) = delete;
  virtual ~FileAdapter() = default;

  // The record the filter is given; it stays valid as long as the adapter.
  HostFile* file() { return &thunk_.record; }

  virtual int64_t size() const = 0;
  int64_t position() const { return position_; }
  const ReadStats& readStats() const { return stats_; }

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
  int32_t SeekTo(int64_t offset);

  Thunk thunk_;
  ReadStats stats_;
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
