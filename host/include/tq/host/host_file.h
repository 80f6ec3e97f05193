// HostFile adapters: the host's file object over a memory buffer, a file descriptor or bytes made
// on demand. Each adapter is one HostFile record the filter reads through, whose routines go to the
// adapter's own; the test kit wraps one to make its routines fail or lie
// (tq/testkit/faulty_file.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

#include "tq_pstf.h"

namespace tq::host {

// The HostFile record of an adapter, whose six routines call the adapter's member routines of the
// same names without the record argument:
//
//   int32_t Read(uint8_t* buffer, uint32_t wanted, uint32_t* got);
//   int32_t Seek(int32_t mode, uint32_t offset);
//   int32_t Tell(uint32_t* offset);
//   int32_t Info(int32_t item, void* unused);
//   int32_t Seek64(int32_t mode, int64_t offset);  // optional, with Tell64
//   int32_t Tell64(int64_t* offset);
//
// `Adapter` derives from HostFileAdapter<Adapter> and declares them public. The record carries
// Seek64 and Tell64 only when the adapter has both; one that has them may still leave them out
// for a while (Offer64), as a host without 64-bit positions would.
template <typename Adapter>
class HostFileAdapter {
 public:
  HostFileAdapter(const HostFileAdapter&) = delete;
  HostFileAdapter& operator=(const HostFileAdapter&) = delete;

  // The record the filter is given; it stays valid as long as the adapter.
  HostFile* file() { return &record_; }

 protected:
  HostFileAdapter() {
    record_.Read = &ForwardRead;
    record_.Seek = &ForwardSeek;
    record_.Tell = &ForwardTell;
    record_.Info = &ForwardInfo;
    Offer64(true);
  }
  ~HostFileAdapter() = default;

  // Puts Seek64 and Tell64 into the record, or leaves them out; an adapter without them has them
  // left out whatever it asks.
  void Offer64(bool offered) {
    // Asked here rather than at class scope, where the adapter is not yet complete.
    constexpr bool kHas64 = requires(Adapter & a, int32_t mode, int64_t offset, int64_t * at) {
      { a.Seek64(mode, offset) } -> std::same_as<int32_t>;
      { a.Tell64(at) } -> std::same_as<int32_t>;
    };
    if constexpr (kHas64) {
      record_.Seek64 = offered ? &ForwardSeek64 : nullptr;
      record_.Tell64 = offered ? &ForwardTell64 : nullptr;
    } else {
      record_.Seek64 = nullptr;
      record_.Tell64 = nullptr;
    }
  }

 private:
  // The filter hands back the record's address, which is this object's own: a standard-layout
  // class and its first member share their address.
  static Adapter& Self(HostFile* f) {
    static_assert(std::is_standard_layout_v<HostFileAdapter>);
    return static_cast<Adapter&>(*reinterpret_cast<HostFileAdapter*>(f));
  }
  static int32_t ForwardRead(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) {
    return Self(f).Read(buffer, wanted, got);
  }
  static int32_t ForwardSeek(HostFile* f, int32_t mode, uint32_t offset) {
    return Self(f).Seek(mode, offset);
  }
  static int32_t ForwardTell(HostFile* f, uint32_t* offset) { return Self(f).Tell(offset); }
  static int32_t ForwardInfo(HostFile* f, int32_t item, void* unused) {
    return Self(f).Info(item, unused);
  }
  static int32_t ForwardSeek64(HostFile* f, int32_t mode, int64_t offset) {
    return Self(f).Seek64(mode, offset);
  }
  static int32_t ForwardTell64(HostFile* f, int64_t* offset) { return Self(f).Tell64(offset); }

  HostFile record_{};
};

// How the filter read a file: enough for a host to report its reads without keeping them.
struct ReadStats {
  uint64_t reads = 0;    // Read calls, failed ones included
  uint32_t largest = 0;  // the most bytes one Read asked for
};

// An adapter over bytes that a subclass delivers from its position on (ReadAt): seeks move the
// position, tells report it, and 64-bit positioning is offered.
class FileAdapter : public HostFileAdapter<FileAdapter> {
 public:
  virtual ~FileAdapter() = default;

  virtual int64_t size() const = 0;
  int64_t position() const { return position_; }
  const ReadStats& readStats() const { return stats_; }

  // The routines of the record.
  int32_t Read(uint8_t* buffer, uint32_t wanted, uint32_t* got);
  int32_t Seek(int32_t mode, uint32_t offset);
  int32_t Tell(uint32_t* offset);
  int32_t Info(int32_t item, void* unused);
  int32_t Seek64(int32_t mode, int64_t offset);
  int32_t Tell64(int64_t* offset);

 protected:
  FileAdapter() = default;
  // Reads up to `wanted` bytes at position_ into `buffer`; false on an error.
  virtual bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) = 0;
  int64_t position_ = 0;

 private:
  int32_t SeekTo(int64_t offset);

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
