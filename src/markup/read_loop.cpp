// The section start and the read loop: one dispatch on the first byte of each element.
#include "input/reader.h"
#include "interface/output.h"
#include "markup/decode.h"
#include "markup/tags.h"

namespace {

enum ByteClass : uint8_t { kPlain, kTab, kLineEnd, kEntity, kTag, kMultiByte, kEnd };

// Indexed by the reader's result plus one, so END_OF_INPUT needs no test of its own.
constexpr struct ClassTable {
  uint8_t of[257];
  constexpr ClassTable() : of() {
    of[0] = kEnd;
    for (int b = 0; b < 256; ++b) {
      uint8_t k = kPlain;
      if (b == '\t')
        k = kTab;
      else if (b == '\n' || b == '\r')
        k = kLineEnd;
      else if (b == '&')
        k = kEntity;
      else if (b == '<')
        k = kTag;
      else if (b == 0 || b >= 0x80)
        k = kMultiByte;
      of[b + 1] = k;
    }
  }
} kClass;

static_assert(kClass.of[0] == kEnd && kClass.of['A' + 1] == kPlain &&
              kClass.of[0x80 + 1] == kMultiByte);

bool TextOn(const PstfProc* p) { return (p->data.save.flags & PSTF_FLAG_TEXT_OUTPUT) != 0; }

}  // namespace

extern "C" {

int32_t VwStreamSection(void* /*ignored*/, PstfProc* p) {
  pstf::EmitSectionStart(p);
  pstf::EmitStreamCode(p);
  return 0;
}

int32_t VwStreamRead(void* /*ignored*/, PstfProc* p) {
  PstfReader* r = p->data.reader;
  if (r == nullptr) {
    // No stream: an empty document, so a host reading until the end still comes to it.
    pstf::EmitReadStart(p);
    return pstf::EmitBreak(p, BREAK_END);
  }

  r->failed = false;  // a host failure ends one call; this one asks the host again
  pstf::ReaderSeek(r, static_cast<uint32_t>(p->data.save.pos));
  if (r->tailPending) pstf::ResumeTagTail(r);
  pstf::EmitReadStart(p);

  // An element that a host failure cut off before it made its output is read again from its
  // first byte by the next call: the reader is put back there, so `pos` and a VwStreamTell name it.
  int64_t elementStart = 0;
  bool cut = false;
  int32_t result = 0;
  for (;;) {
    // The host may change the flag through VwSetData from inside any output routine.
    const bool text = TextOn(p);
    const int c = pstf::ReaderGet(r);
    switch (kClass.of[c + 1]) {
      case kPlain:
        if (text) pstf::EmitChar(p, static_cast<uint32_t>(c));
        continue;
      case kTab: continue;
      case kLineEnd:
        if (!text) continue;
        result = pstf::EmitBreak(p, BREAK_PARA);
        break;
      case kEntity:
        if (text) {
          elementStart = pstf::ReaderOffset(r) - 1;
          const int ch = pstf::DecodeEntity(r);
          if (r->failed)
            cut = true;
          else if (ch != END_OF_INPUT)
            pstf::EmitChar(p, static_cast<uint32_t>(ch));
        }
        continue;
      case kMultiByte:
        if (text) {
          elementStart = pstf::ReaderOffset(r) - 1;
          if (!pstf::DecodeMultiByte(p, c) && r->failed) cut = true;
        }
        continue;
      case kTag:
        elementStart = pstf::ReaderOffset(r) - 1;
        result = pstf::HandleTag(p);
        if (r->failed && !r->tailPending) cut = true;
        break;
      default: result = END_OF_INPUT; break;
    }
    // Only a break or the end of input changes the result, so only they are tested.
    const uint16_t low = static_cast<uint16_t>(result);
    if (low == PSTF_BREAK_STOP || low == PSTF_BREAK_STOP_ALT) break;
    if (low == PSTF_BREAK_AS_END) {
      result = pstf::EmitBreak(p, BREAK_END);
      break;
    }
  }
  if (cut) pstf::ReaderRewindAfterFailure(r, elementStart);
  p->data.save.pos = static_cast<int32_t>(pstf::ReaderPosition(r));
  return result;
}

}  // extern "C"
