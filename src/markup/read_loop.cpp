// The section start and the read loop: one dispatch on the first byte of each element.
//
// The loop is the filter's hot path. It keeps the reader's cursor and count of remaining bytes in
// registers and writes them back before anything that could look at the reader (every output
// call, the decoders, the tag reader and the refill), so a host that asks for the position from
// inside a routine still sees the true one. A plain character then costs the reader's decrement,
// test and load, one table look-up, the text flag test and the call.
#include "input/reader.h"
#include "interface/output.h"
#include "markup/decode.h"
#include "markup/tags.h"

namespace {

enum ByteClass : uint8_t { kPlain, kTab, kLineEnd, kEntity, kTag, kMultiByte };

constexpr struct ClassTable {
  ByteClass of[256];
  constexpr ClassTable() : of() {
    for (int b = 0; b < 256; ++b) {
      ByteClass k = kPlain;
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
      of[b] = k;
    }
  }
} kClass;

static_assert(kClass.of[0x41] == kPlain && kClass.of[0x3E] == kPlain && kClass.of[0x7F] == kPlain);
static_assert(kClass.of[0] == kMultiByte && kClass.of[0x80] == kMultiByte &&
              kClass.of[0xFF] == kMultiByte && kClass.of[0x0D] == kLineEnd);

bool TextOn(const PstfProc* p) { return (p->data.save.flags & PSTF_FLAG_TEXT_OUTPUT) != 0; }

// A host that changes its character routine or user words from inside a routine is seen at the
// next element that is not a plain character, or at the next buffer: the loop holds them in
// registers for plain characters.

// The reader's two moving fields, held in registers by the loop.
struct Cursor {
  int32_t remaining;
  const uint8_t* at;
};

inline Cursor Take(const PstfReader* r) { return {r->remaining, r->cursor}; }

inline void Put(PstfReader* r, Cursor c) {
  r->remaining = c.remaining;
  r->cursor = c.at;
}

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

  // Each call asks the host again, whatever ended the previous one (see the reader's protocol).
  pstf::ReaderStartRead(r, static_cast<uint32_t>(p->data.save.pos));
  pstf::ResumeTagTail(r);
  pstf::EmitReadStart(p);

  pstf::CharTarget target = pstf::CharTargetOf(p);
  int32_t result = 0;
  Cursor c = Take(r);
  for (;;) {
    uint32_t b;
    // The host may change the flag through VwSetData from inside any of its routines, so it is
    // taken for every element, and before the byte: a change made by the host's file routines in
    // the refill that brings the byte acts from the next element on.
    const bool on = TextOn(p);
    if (__builtin_expect(--c.remaining >= 0, 1)) {
      b = *c.at++;
    } else {
      Put(r, c);
      const int got = pstf::ReaderRefill(r);
      c = Take(r);
      target = pstf::CharTargetOf(p);
      if (got == END_OF_INPUT) {
        result = pstf::EmitBreak(p, BREAK_END);
        break;
      }
      b = static_cast<uint32_t>(got);
    }

    const ByteClass k = kClass.of[b];
    if (__builtin_expect(k == kPlain, 1)) {
      if (on) {
        Put(r, c);
        pstf::EmitChar(target, b);
      }
      continue;
    }

    Put(r, c);
    // Any element but a plain character may be cut by a host failure (see the reader's protocol).
    // Marked for all of them alike: with the mark in each case instead, the compiler gave the
    // plain characters' path one more load (bench/instructions.sh).
    pstf::ReaderMarkElement(r);
    switch (k) {
      case kLineEnd:
        if (!on) break;
        result = pstf::EmitBreak(p, BREAK_PARA);
        break;
      case kEntity:
        if (on) {
          const int ch = pstf::DecodeEntity(r);
          if (!pstf::ReaderElementCut(r) && ch != END_OF_INPUT) {
            pstf::EmitChar(p, static_cast<uint32_t>(ch));
          }
        }
        break;
      case kMultiByte:
        if (on) {
          if (!pstf::DecodeMultiByte(p, static_cast<int>(b))) pstf::ReaderElementCut(r);
        }
        break;
      case kTag: result = pstf::HandleTag(p); break;
      default: break;  // a tab gives nothing
    }
    c = Take(r);
    target = pstf::CharTargetOf(p);
    if (k != kLineEnd && k != kTag) continue;

    // Only a break changes the result, so only after one is it tested.
    const uint16_t low = static_cast<uint16_t>(result);
    if (low == PSTF_BREAK_STOP || low == PSTF_BREAK_STOP_ALT) break;
    if (low == PSTF_BREAK_AS_END) {
      result = pstf::EmitBreak(p, BREAK_END);
      break;
    }
  }
  p->data.save.pos = static_cast<int32_t>(pstf::ReaderEndRead(r));
  return result;
}

}  // extern "C"
