// Bytes that must wait for their turn (a message's body behind its headers, a row's cells behind
// the columns before them, a json object's body behind its fields, a file's output read ahead of
// its turn): in memory while they are few, beyond that in an unlinked temporary file, so that what
// waits does not take memory of its size and a small document makes no file at all. Every part of
// the tool that holds bytes back holds them here, so they all fail the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "writer.h"

namespace pstf::convert {

class Spool {
 public:
  // Bytes up to this many stay in memory: small documents, the common case, make no file.
  static constexpr size_t kHeldInMemory = 64 * 1024;

  explicit Spool(size_t heldInMemory = kHeldInMemory) : held_(heldInMemory) {}
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  void Append(std::string_view bytes);
  uint64_t size() const { return size_; }
  // Replaces bytes appended before (a record's length, known only at its end).
  void Overwrite(uint64_t pos, std::string_view bytes);
  // Makes everything appended readable. False, as failed() says from then on, when the file
  // could not be made or written.
  bool Ready();
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }
  // Why the bytes are not all there, for the line that names the file they belong to:
  // "cannot write a temporary file: REASON" or "cannot read back a temporary file: REASON".
  std::string Failure() const;

  // Where the bytes are once Ready: all in memory (held() is them) or all in the file.
  bool inFile() const { return fd_ >= 0; }
  std::string_view held() const { return memory_; }
  // Copies up to `n` bytes at `pos` from the file; the number copied, 0 at the end or on failure.
  size_t ReadFile(uint64_t pos, char* into, size_t n) const;

  // Makes everything appended ready and writes it to `out`. False when it is not all there: the
  // file could not be written, or it gives back less than was written to it, which is found
  // before anything is written to `out` unless a read fails part way (`*partly` then says so).
  bool CopyTo(Writer& out, bool* partly = nullptr);

 private:
  void MoveToFile();
  std::string& Tail() { return file_ ? file_->out() : memory_; }

  size_t held_;
  std::string memory_;  // the bytes, while no file is made
  int fd_ = -1;
  std::optional<Writer> file_;
  uint64_t size_ = 0;
  int error_ = 0;
  bool readBack_ = false;  // the failure was in reading the file back
};

// An unlinked temporary file in $TMPDIR (else /tmp), or -1 with errno set when none can be made.
int SpillFile();

// Reads a spool's bytes, or bytes in memory, by position: what lies near the last position read
// is at hand, what lies elsewhere is read when asked for.
class SpoolReader {
 public:
  explicit SpoolReader(const Spool& spool);
  explicit SpoolReader(std::string_view bytes) : size_(bytes.size()), view_(bytes) {}
  SpoolReader(const SpoolReader&) = delete;
  SpoolReader& operator=(const SpoolReader&) = delete;

  uint64_t size() const { return size_; }
  // The byte at `pos`, -1 past the end (or when the file cannot be read: failed() says so).
  int At(uint64_t pos) {
    if (pos - base_ < view_.size()) return static_cast<unsigned char>(view_[pos - base_]);
    return Refill(pos) ? static_cast<unsigned char>(view_[0]) : -1;
  }
  // Bytes from `pos` on, at least one and at most up to `end`; empty at `end` or on failure.
  std::string_view From(uint64_t pos, uint64_t end);
  // The bytes of [pos, pos + n) as one string: for text that is looked at whole.
  std::string Copy(uint64_t pos, uint64_t n);
  bool failed() const { return failed_; }

 private:
  bool Refill(uint64_t pos);

  const Spool* spool_ = nullptr;  // null: the bytes are in memory
  uint64_t size_;
  uint64_t base_ = 0;  // position of view_'s first byte
  std::string_view view_;
  std::string window_;  // a part of the file
  bool failed_ = false;
};

// Where bytes are written to: a string that something else empties as it fills.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

class StringSink final : public Sink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  void Write(std::string_view bytes) override { out_.append(bytes); }

 private:
  std::string& out_;
};

// Into a Writer, which writes each block as it gathers.
class WriterSink final : public Sink {
 public:
  explicit WriterSink(Writer& out) : out_(out) {}
  void Write(std::string_view bytes) override {
    out_.out().append(bytes);
    out_.Gathered();
  }

 private:
  Writer& out_;
};

}  // namespace pstf::convert
