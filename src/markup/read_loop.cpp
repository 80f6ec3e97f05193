// The section start and the read loop: one dispatch on the first byte of each element.
//
// The loop is the filter's hot path, and most of what it meets are plain characters inside the
// buffer. Those, tags and line ends it takes itself; every other element, and every byte that needs
// a refill, goes to the element reader, out of line, so that the loop's own state (the instance,
// the reader, the character routine and its user words, the class table) fits the registers a call
// preserves. The reader's fields are written before every call that could look at them, so a host
// that asks for the position from inside a routine sees the true one.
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

// Only a break changes the result, so only after one (a line end's or a tag's) is it tested. True
// when the call ends, with its result in `result`.
bool EndsCall(const PstfProc* p, int32_t made, int32_t* result) {
  *result = made;
  const uint16_t low = static_cast<uint16_t>(made);
  if (low == PSTF_BREAK_STOP || low == PSTF_BREAK_STOP_ALT) return true;
  if (low == PSTF_BREAK_AS_END) {
    *result = pstf::EmitBreak(p, BREAK_END);
    return true;
  }
  return false;
}

// Reads the element that begins with `b`, a byte other than a plain character, taken just now
// with the text flag `on` taken before it. Kept out of the loop so that what a plain character
// needs (the instance, the reader, the routine and its user words, the class table) stays in the
// registers a call preserves. Returns true when the call ends, with its result in `result`.
[[gnu::noinline]] bool ReadElement(PstfProc* p, PstfReader* r, uint32_t b, bool on,
                                   int32_t* result) {
  // Any element but a plain character may be cut by a host failure (see the reader's protocol).
  pstf::ReaderMarkElement(r);
  int32_t made = 0;
  switch (kClass.of[b]) {
    case kLineEnd:
      if (!on) return false;
      made = pstf::EmitBreak(p, BREAK_PARA);
      break;
    case kEntity:
      if (on) {
        const int ch = pstf::DecodeEntity(r);
        if (!pstf::ReaderElementCut(r) && ch != END_OF_INPUT) {
          pstf::EmitChar(p, static_cast<uint32_t>(ch));
        }
      }
      return false;
    case kMultiByte:
      if (on) {
        if (!pstf::DecodeMultiByte(p, static_cast<int>(b))) pstf::ReaderElementCut(r);
      }
      return false;
    case kTag: made = pstf::HandleTag(p); break;
    default: return false;  // a tab gives nothing
  }
  return EndsCall(p, made, result);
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

  // A plain character inside the buffer costs the reader's test, its load and update, one table
  // look-up, the text flag's test and the call. The reader's fields are written before the call,
  // so a host that asks for the position from inside its routine sees the true one. A host that
  // changes its character routine or user words from inside a routine is seen at the next element
  // that is not a plain character, or at the next buffer: the loop holds them in registers for
  // plain characters.
  pstf::CharTarget target = pstf::CharTargetOf(p);
  int32_t result = 0;
  for (;;) {
    uint32_t b;
    bool on;
    const int32_t left = r->remaining;
    if (__builtin_expect(left > 0, 1)) {
      const uint8_t* at = r->cursor;
      b = *at;
      r->remaining = left - 1;
      r->cursor = at + 1;
      // Nothing of the host's runs between the last routine and these tests, so the flag is
      // taken afresh for every element and before its byte.
      if (__builtin_expect(kClass.of[b] == kPlain, 1)) {
        if (TextOn(p)) pstf::EmitChar(target, b);
        continue;
      }
      if (b == '<') {
        // Tags are most of the other elements in marked-up text: read from here, they spare the
        // element reader's call.
        pstf::ReaderMarkElement(r);
        const int32_t made = pstf::HandleTag(p);
        target = pstf::CharTargetOf(p);
        if (EndsCall(p, made, &result)) break;
        continue;
      }
      if (b == '\n' || b == '\r') {
        // Line ends too, the most frequent of the rest in text. One reads nothing more, so no
        // failure can cut it and it needs no mark.
        const int32_t made = TextOn(p) ? pstf::EmitBreak(p, BREAK_PARA) : 0;
        target = pstf::CharTargetOf(p);
        if (EndsCall(p, made, &result)) break;
        continue;
      }
      on = TextOn(p);
    } else {
      // The host may change the flag through VwSetData from inside any of its routines, so it is
      // taken before the byte: a change made by the host's file routines in the refill that
      // brings the byte acts from the next element on.
      on = TextOn(p);
      r->remaining = left - 1;  // as a get that finds the buffer empty leaves it
      const int got = pstf::ReaderRefill(r);
      target = pstf::CharTargetOf(p);
      if (got == END_OF_INPUT) {
        result = pstf::EmitBreak(p, BREAK_END);
        break;
      }
      b = static_cast<uint32_t>(got);
      if (kClass.of[b] == kPlain) {
        if (on) pstf::EmitChar(target, b);
        continue;
      }
    }
    if (ReadElement(p, r, b, on, &result)) break;
    target = pstf::CharTargetOf(p);
  }
  p->data.save.pos = static_cast<int32_t>(pstf::ReaderEndRead(r));
  return result;
}

}  // extern "C"
