// The section start and the read loop: one dispatch on the first byte of each element.
//
// The loop is the filter's hot path. Plain characters run in a loop of their own that keeps the
// reader's cursor and count of remaining bytes in registers and writes them back before each
// character call, so a host that asks for the position from inside a routine sees the true one.
// It tests no count: the stop byte the reader keeps after the buffered ones is no plain character.
// A plain character then costs the load, one table look-up, the two counters, the text flag test
// and the call, whose routine and user words are taken from the instance each time: whatever the
// host changes from inside a routine acts from its next call on. A sequence of two or three bytes
// or an entity whose bytes are all buffered is decoded on the loop's side path, and the run goes
// on; everything else leaves that loop with the reader up to date.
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
static_assert(kClass.of[READER_STOP_BYTE] != kPlain,
              "the run of plain characters stops at the end");
static_assert(kClass.of[0] == kMultiByte && kClass.of[0x80] == kMultiByte &&
              kClass.of[0xFF] == kMultiByte && kClass.of[0x0D] == kLineEnd);

bool TextOn(const PstfProc* p) { return (p->data.save.flags & PSTF_FLAG_TEXT_OUTPUT) != 0; }

// The same test for the plain characters' loop, as a load of its own at the point of the test:
// left to itself gcc splits the loop on the flag and keeps it in a register, reloaded after every
// call anyway, at 2.4 instructions more per byte of mail and 3.7 of plain text (the bound that
// scripts/ci.d/35-instructions.sh checks).
inline bool TextOnHere(const PstfProc* p) {
  return (*static_cast<const volatile uint16_t*>(&p->data.save.flags) & PSTF_FLAG_TEXT_OUTPUT) != 0;
}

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

// One plain character, taken and sent; false, with nothing taken, when the byte at the cursor is
// none.
inline bool TakePlain(PstfProc* p, PstfReader* r, Cursor& c) {
  // The stop byte after the buffered ones is no plain character: no count is tested here.
  const uint32_t b = *c.at;
  if (__builtin_expect(kClass.of[b] != kPlain, 0)) return false;
  ++c.at;
  --c.remaining;
  if (TextOnHere(p)) {
    Put(r, c);
    pstf::EmitChar(p, b);
  }
  // Each step's cursor a value of its own: over four steps gcc would address the bytes from the
  // first one's cursor and keep the moved one on the stack across the call, 1.1 instructions
  // more per byte of plain text. The count likewise since the side path below came: gcc kept the
  // steps' counts in registers of their own and one of them on the stack across the calls, 0.3
  // instructions more per byte of plain text.
  asm("" : "+r"(c.at));
  asm("" : "+r"(c.remaining));
  return true;
}

// A character of two or three bytes or an entity, decoded where it lies among the plain ones when
// all its bytes are buffered and the text flag is on, so that the run of plain characters goes on
// without the element dispatch; false, with nothing taken, for anything else, which the dispatch
// then reads as before (the flag off takes only the element's first byte there, and an element
// near the end of the buffer may need a refill). In mail the two kinds come mixed with each other
// and with the tags and line ends, so whatever is decoded is decoded by the same instructions:
// both characters are made and one is picked, where a test on the kind would be mispredicted
// about as often as the kinds alternate.
inline bool TakeBufferedCharacter(PstfProc* p, PstfReader* r, Cursor& c) {
  // The byte as the plain step loaded it. gcc then keeps that step's class in a register for the
  // dispatch after the loop (the step tests it apart from its load, an instruction more a plain
  // character), so the dispatch's tests wait on no load: the byte and its class loaded again
  // here, mail read 1.5 to 2% slower in fewer instructions (docs/performance.md).
  const uint32_t b = *c.at;
  // The longest element taken here is an entity, its `&` and five bytes; the stop byte after the
  // buffered ones is no lead, so a sequence is never taken across it.
  if (pstf::kBufferedLead.of[b] == 0 || c.remaining <= pstf::MAX_ENTITY_LENGTH) return false;
  if (!TextOnHere(p)) return false;
  const pstf::Decoded d = pstf::DecodeBuffered(b, c.at[1], c.at[2]);
  c.at += d.length;
  c.remaining -= static_cast<int32_t>(d.length);
  Put(r, c);
  pstf::EmitChar(p, d.ch);
  return true;
}

// The elements that are neither plain characters, tags nor line ends, out of line so that the
// read loop's state stays in the registers a call preserves (inlined, it costs mail 1.1
// instructions a byte and plain text 2.2). The reader stands after the byte `b`; `on` is the text
// flag at the element's start.
__attribute__((noinline)) void ReadOtherElement(PstfProc* p, ByteClass k, uint32_t b, bool on) {
  PstfReader* r = p->data.reader;
  if (!on) return;
  switch (k) {
    case kPlain: pstf::EmitChar(p, b); break;
    case kEntity: {
      if (pstf::DecodeEntityBuffered(p)) break;
      pstf::ReaderMarkElement(r);
      const int ch = pstf::DecodeEntity(r);
      if (!pstf::ReaderElementCut(r) && ch != END_OF_INPUT) {
        pstf::EmitChar(p, static_cast<uint32_t>(ch));
      }
      break;
    }
    case kMultiByte:
      if (pstf::DecodeMultiByteBuffered(p, b)) break;
      pstf::ReaderMarkElement(r);
      if (!pstf::DecodeMultiByte(p, static_cast<int>(b))) pstf::ReaderElementCut(r);
      break;
    default: break;  // a tab gives nothing
  }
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

  int32_t result;
  for (;;) {
    // Plain characters already in the buffer, four to a round of the loop. On the machines
    // measured each taken branch costs about two cycles, a call and its return two of them, so a
    // loop that went round once a character paid half as much again as its call
    // (docs/performance.md). Nothing runs between taking a byte and testing the text flag, so the
    // flag tested is the one at the element's start.
    Cursor c = Take(r);
    do {
      while (TakePlain(p, r, c) && TakePlain(p, r, c) && TakePlain(p, r, c) && TakePlain(p, r, c)) {
      }
    } while (TakeBufferedCharacter(p, r, c));

    // Any other element. The host may change the flag through VwSetData from inside any of its
    // routines, so it is taken for every element, and before the byte: a change made by the
    // host's file routines in the refill that brings the byte acts from the next element on.
    const bool on = TextOn(p);
    uint32_t b;
    if (c.remaining > 0) {
      b = *c.at;
      Put(r, {c.remaining - 1, c.at + 1});
    } else {
      Put(r, c);
      const int got = pstf::ReaderRefill(r);
      if (got == END_OF_INPUT) {
        result = pstf::EmitBreak(p, BREAK_END);
        break;
      }
      b = static_cast<uint32_t>(got);
    }
    const ByteClass k = kClass.of[b];
    // An element that may need a refill after its first byte may be cut by a host failure (see
    // the reader's protocol), so it marks that byte: a tag, an entity, a multi-byte character.
    // A line end or a tab is whole in its byte.
    if (k == kTag) {
      pstf::ReaderMarkElement(r);
      result = pstf::HandleTag(p);
    } else if (k == kLineEnd) {
      // Line ends come in pairs (CR LF) and runs: each further one already buffered is taken
      // here, the flag before its byte as at the loop's top. Back through the plain loop, whose
      // first test then fails, and the tests on the kind, the LF of a pair cost mail 2 to 3% of
      // its time (docs/performance.md). The stop byte is no line end, so the look at the next
      // byte needs no count. Only a break changes the result, so it is tested after each.
      result = 0;
      for (bool lineOn = on;;) {
        if (lineOn) {
          result = pstf::EmitBreak(p, BREAK_PARA);
          if (static_cast<uint16_t>(result) != 0) break;
        }
        if (kClass.of[*r->cursor] != kLineEnd) break;
        lineOn = TextOn(p);
        Put(r, {r->remaining - 1, r->cursor + 1});
      }
    } else {
      ReadOtherElement(p, k, b, on);
      continue;
    }

    // Only a break changes the result, so only after one is it tested; most answer 0.
    const uint16_t low = static_cast<uint16_t>(result);
    if (__builtin_expect(low == 0, 1)) continue;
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
