// The reader's refill and repositioning: the only places that call the host's file routines.
#include "input/reader.h"

namespace pstf {

namespace {

constexpr int64_t kLargest32 = int64_t{UINT32_MAX};

int Halt(PstfReader* r, PstfHalt why) {
  r->halt = why;
  // A count the host wrote before failing is dropped; start stays, so the position is the end.
  ReaderMakeEmpty(r);
  return END_OF_INPUT;
}

bool Wide(HostFile* f) {
  return f->Info(f, FILE_INFO_64BIT_ITEM, nullptr) == 0 && f->Seek64 != nullptr &&
         f->Tell64 != nullptr;
}

// Brings the host's file to `start` before a Read; false when that cannot be done. A tell that
// fails, or writes nothing, never counts as the host standing there: its variable is preset to a
// value that cannot match.
bool PositionHostFile(PstfReader* r) {
  HostFile* f = r->file;
  const bool wide = Wide(f);
  r->start += r->count;
  if (wide) {
    int64_t at = -1;
    if (f->Tell64(f, &at) == 0 && at == r->start) return true;
    if (f->Seek64(f, HOSTFILE_SEEK_SET, r->start) != 0) return false;
    r->hostAt = r->start;
    return true;
  }
  const uint32_t low = static_cast<uint32_t>(r->start);
  uint32_t at = ~low;
  const bool agrees = f->Tell(f, &at) == 0 && at == low;
  if (r->start > kLargest32) {
    // A 32-bit tell agrees modulo 2^32 only, and no 32-bit seek reaches start: read on only where
    // the reader's own last call left the host, and halt where a seek would be needed, rather
    // than read the file again from a wrapped offset.
    return agrees && r->hostAt == r->start;
  }
  if (agrees) return true;
  if (f->Seek(f, HOSTFILE_SEEK_SET, low) != 0) return false;
  r->hostAt = r->start;
  return true;
}

}  // namespace

int ReaderRefill(PstfReader* r) {
  if (r->halt != PSTF_READING) return Halt(r, r->halt);
  if (!PositionHostFile(r)) {
    r->hostAt = -1;
    return Halt(r, PSTF_HALT_FAILED);
  }
  HostFile* f = r->file;
  if (f->Read(f, r->buffer, r->capacity, &r->count) != 0) {
    r->hostAt = -1;
    return Halt(r, PSTF_HALT_FAILED);
  }
  if (r->count == 0) return Halt(r, PSTF_HALT_AT_END);
  // A host that reports more than it was asked for must not make us read past the buffer.
  if (r->count > r->capacity) r->count = r->capacity;
  r->hostAt = r->start + r->count;
  r->buffer[r->count] = READER_STOP_BYTE;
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
  const bool goesOn = into == r->count;
  const int64_t next = goesOn ? r->start + r->count : int64_t{position};
  ReaderMakeEmpty(r);
  r->start = next;
  HostFile* f = r->file;
  // A host without 64-bit routines cannot be sent back beyond 4 GiB, and a 32-bit seek would send
  // it to the wrapped offset; where its last Read left it is where reading goes on.
  if (goesOn && next > kLargest32 && r->hostAt == next && !Wide(f)) return 0;
  if (f->Seek(f, HOSTFILE_SEEK_SET, position) != 0) {
    r->hostAt = -1;
    return -1;
  }
  r->hostAt = position;
  return 0;
}

int32_t ReaderStartRead(PstfReader* r, uint32_t position) {
  r->halt = PSTF_READING;
  r->rewindToMark = false;
  return ReaderSeek(r, position);
}

}  // namespace pstf
