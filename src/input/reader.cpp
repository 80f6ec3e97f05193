// The reader's refill and repositioning: the only places that call the host's file routines.
#include "input/reader.h"

namespace pstf {

namespace {

int AtEnd(PstfReader* r) {
  // A count the host wrote before failing is dropped; start stays, so the position is the end.
  r->count = 0;
  r->remaining = 0;
  return END_OF_INPUT;
}

int Failed(PstfReader* r) {
  r->failed = true;
  return AtEnd(r);
}

// Brings the host's file to `start` before a Read; false when the host's seek failed.
bool PositionHostFile(PstfReader* r) {
  HostFile* f = r->file;
  const bool wide = f->Info(f, FILE_INFO_64BIT_ITEM, nullptr) == 0 && f->Seek64 != nullptr &&
                    f->Tell64 != nullptr;
  r->start += r->count;
  if (wide) {
    int64_t at = 0;
    f->Tell64(f, &at);
    return at == r->start || f->Seek64(f, HOSTFILE_SEEK_SET, r->start) == 0;
  }
  uint32_t at = 0;
  f->Tell(f, &at);
  return static_cast<int64_t>(at) == r->start ||
         f->Seek(f, HOSTFILE_SEEK_SET, static_cast<uint32_t>(r->start)) == 0;
}

}  // namespace

int ReaderRefill(PstfReader* r) {
  if (r->failed) return AtEnd(r);
  if (!PositionHostFile(r)) return Failed(r);
  HostFile* f = r->file;
  if (f->Read(f, r->buffer, r->capacity, &r->count) != 0) return Failed(r);
  if (r->count == 0) return AtEnd(r);
  // A host that reports more than it was asked for must not make us read past the buffer.
  if (r->count > r->capacity) r->count = r->capacity;
  r->remaining = static_cast<int32_t>(r->count - 1);
  r->cursor = r->buffer + 1;
  return r->buffer[0];
}

int32_t ReaderSeek(PstfReader* r, uint32_t position) {
  // Offsets are exchanged as 32-bit values that wrap with the 64-bit start, so the test is made
  // modulo 2^32: a position the reader handed out is found again past 4 GiB too.
  const uint32_t into = position - static_cast<uint32_t>(r->start);
  if (into < r->count) {
    r->remaining = static_cast<int32_t>(r->count - into);
    r->cursor = r->buffer + into;
    return 0;
  }
  // The offset just past the buffer (or the empty reader's own offset) is where reading goes on,
  // after a read that ended with its buffer or a tag's attributes that begin there: it keeps the
  // upper half of the 64-bit offset, so a file beyond 4 GiB is not read again from a wrapped
  // offset. The refill finds the host at the 32-bit one and goes through Seek64. Any other
  // position is taken as the offset it names.
  const int64_t next = into == r->count ? r->start + r->count : int64_t{position};
  r->count = 0;
  r->remaining = 0;
  r->start = next;
  HostFile* f = r->file;
  return f->Seek(f, HOSTFILE_SEEK_SET, position) == 0 ? 0 : -1;
}

}  // namespace pstf
