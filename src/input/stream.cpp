// The stream entry points: open, record the position, return to it, close.
#include <cstdlib>
#include <cstring>

#include "input/reader.h"
#include "interface/proc.h"

namespace {

// The host sets the buffer size in kilobytes. A size of 0 would read every file as empty, and one
// of 2 GiB or more is beyond what the reader can count (taken as it stands, a Read that fills it
// would lose the whole buffer), so either gives the default instead.
uint32_t ReadBufferSize() {
  uint32_t value[4] = {};
  uint32_t size = sizeof value;
  if (UTGetGlobalOption(READ_BUFFER_OPTION, value, &size) != 0) return DEFAULT_READ_BUFFER;
  const uint32_t kilobytes = value[0];
  if (kilobytes == 0 || kilobytes > (MAX_READ_BUFFER >> 10)) return DEFAULT_READ_BUFFER;
  return kilobytes << 10;
}

void FreeReader(PstfProc* p) {
  PstfReader* r = p->data.reader;
  if (r == nullptr) return;
  std::free(r->buffer);
  std::free(r);
  p->data.reader = nullptr;
}

}  // namespace

extern "C" {

int32_t VwStreamOpen(HostFile* file, uint32_t fileId, void* /*ignored*/, void* openRecord,
                     PstfProc* p) {
  PstfSaveData& save = p->data.save;
  save.flags = PSTF_FLAG_TEXT_OUTPUT;
  save.tagPos = 0;
  save.pos = 0;
  save.fieldNo = 0;
  save.tagTable = 0;

  // A second open without a close would otherwise leak the first reader.
  FreeReader(p);

  const uint32_t capacity = ReadBufferSize();
  auto* r = static_cast<PstfReader*>(std::malloc(sizeof(PstfReader)));
  if (r == nullptr) return -1;
  // One byte more for the stop byte after the buffered ones (see the reader).
  r->buffer = static_cast<uint8_t*>(std::malloc(size_t{capacity} + 1));
  if (r->buffer == nullptr) {
    std::free(r);
    return -1;
  }
  r->buffer[capacity] = READER_STOP_BYTE;
  r->file = file;
  r->capacity = capacity;
  pstf::ReaderMakeEmpty(r);
  r->start = 0;
  r->halt = PSTF_READING;
  r->rewindToMark = false;
  r->tailPending = false;
  r->tailAt = 0;
  r->mark = 0;
  r->hostAt = -1;
  p->data.reader = r;

  pstf::ReaderSeek(r, 0);

  const uint32_t code = STREAM_CODE;
  std::memcpy(static_cast<uint8_t*>(openRecord) + offsetof(PstfOpenRecord, streamCode), &code,
              sizeof code);
  p->data.fileId = static_cast<uint16_t>(fileId);
  return 0;
}

int32_t VwStreamTell(void* /*ignored*/, PstfProc* p) {
  if (p->data.reader == nullptr) return 1;
  p->data.save.pos = static_cast<int32_t>(pstf::ReaderPosition(p->data.reader));
  return 0;
}

int32_t VwStreamSeek(void* /*ignored*/, PstfProc* p) {
  if (p->data.reader == nullptr) return -1;
  return pstf::ReaderStartRead(p->data.reader, static_cast<uint32_t>(p->data.save.pos));
}

void VwStreamClose(void* /*ignored*/, PstfProc* p) { FreeReader(p); }

}  // extern "C"
