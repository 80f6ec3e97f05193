// The host's file object over a path, a descriptor (standard input, a pipe, a device) or bytes in
// memory, read through a window that keeps the bytes most recently handed to the filter.
//
// The window serves two readers. The filter seeks back only a little (to a tag's position, to the
// saved position at the start of a read), so a pipe needs the last buffer kept and nothing more:
// the input is never held whole. And the document layer looks at the bytes the filter passed over
// without a call, by offset, while they are still in the window.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tq/host/host_file.h"
#include "tq_pstf.h"

namespace tq::host {

class StreamFile final : public FileAdapter {
 public:
  // Opens `path` ("-": standard input). Null on failure, with `error` set to the reason
  // ("cannot open: ...", "is a directory").
  static std::unique_ptr<StreamFile> Open(const std::string& path, std::string* error);
  // Over a descriptor, which stays the caller's unless `owned`.
  static std::unique_ptr<StreamFile> FromDescriptor(int fd, bool owned);
  // Over bytes in memory (copied in).
  static std::unique_ptr<StreamFile> FromBytes(std::string bytes);
  // Over a reader of the host's own that can read at any offset (a file object of a scripting
  // language): `pull` puts up to `n` bytes from `offset` at `buffer` and gives their number, 0 at
  // the end, or -1 with errno set when it fails. `size` as for size(), -1 when not known. A reader
  // that cannot seek (a pipe behind it) is only asked for the offset that follows the last bytes
  // it gave, and is kept in a window as a pipe is.
  using Pull = int64_t (*)(void* context, int64_t offset, uint8_t* buffer, size_t n);
  static std::unique_ptr<StreamFile> FromPull(Pull pull, void* context, int64_t size,
                                              bool seekable = true);

  ~StreamFile() override;

  // `n` bytes from `offset` when all of them are still in the window (or in memory), else null.
  // Valid until the next Read of the filter.
  const uint8_t* Bytes(int64_t offset, size_t n) const {
    if (offset < windowStart_ || offset + static_cast<int64_t>(n) > windowEnd()) return nullptr;
    return window_.data() + (offset - windowStart_);
  }

  // Called with each run of bytes before it leaves the window, in file order.
  using Discard = void (*)(int64_t offset, const uint8_t* bytes, size_t n, void* context);
  void OnDiscard(Discard discard, void* context) {
    discard_ = discard;
    discardContext_ = context;
  }

  // Called before a read of a pipe or device that would wait for its writer: a client that writes
  // as it reads can flush what it has, so its reader sees it while the input is slow.
  using Wait = void (*)(void* context);
  void OnWait(Wait wait, void* context) {
    wait_ = wait;
    waitContext_ = context;
  }

  // The size when opened: the file's for a regular file or memory, -1 when it cannot be known (a
  // pipe). SizeNow asks again (a file that grows or shrinks while read).
  int64_t size() const override { return size_; }
  int64_t SizeNow() const;
  // Bytes taken from the input so far; may be asked from another thread (a progress line).
  int64_t bytesTaken() const { return taken_.load(std::memory_order_relaxed); }
  bool seekable() const { return seekable_; }

  // The errno of the first read of the descriptor that failed, or 0.
  int readError() const { return readError_; }

  // Makes every later Read fail (ECANCELED) as a failing read does, so the filter ends the
  // document at its next Read: a host stops a read that nobody waits for any more. May be called
  // from any thread, while the filter reads.
  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }

 private:
  StreamFile(int fd, bool owned, bool seekable, int64_t size);
  int64_t windowEnd() const { return windowStart_ + static_cast<int64_t>(window_.size()); }
  // Makes the window hold [offset, offset + wanted) as far as the input has bytes there.
  bool Fill(int64_t offset, uint32_t wanted);
  bool Append(size_t n);
  void DropBefore(int64_t offset);

  // A pipe cannot go back past what the window still holds: such a read fails, which the filter
  // takes as it takes any failing read.
  bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;

  int fd_;
  bool owned_;
  bool seekable_;
  bool memory_ = false;
  bool ended_ = false;  // a pipe has given its last byte
  int64_t size_;
  // Standard input on a file: where it stood when opened, which is the document's offset 0, and
  // the furthest the document was read, where it is left.
  int64_t origin_ = 0;
  int64_t furthest_ = 0;
  bool fromHere_ = false;
  int64_t windowStart_ = 0;
  std::vector<uint8_t> window_;
  std::atomic<int64_t> taken_{0};
  std::atomic<bool> cancelled_{false};
  int readError_ = 0;
  Discard discard_ = nullptr;
  void* discardContext_ = nullptr;
  Pull pull_ = nullptr;
  void* pullContext_ = nullptr;
  Wait wait_ = nullptr;
  void* waitContext_ = nullptr;
};

}  // namespace tq::host
