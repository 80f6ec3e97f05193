/*
 * Replays the host calls of a recorded run while copying the document through a buffer, so that
 * calls and copying can be timed without any parsing. The constructor lays the recording out
 * twice: one record per call, and packed characters with spans that count them. Run picks the loop
 * for a layout, Blocks paces it by the bytes copied, and Other makes the calls that are not
 * characters. The cursors are local to a run, so one object can be replayed repeatedly.
 */
#include "floor.h"

#include <cstring>
#include <memory>

namespace tq::bench {

// pstf_perf matches its floor_LAYOUT subjects against these strings, so changing one changes what
// the command line accepts.
const char* FloorName(FloorKind kind) {
  switch (kind) {
    case FloorKind::Records: return "records";
    case FloorKind::Dense: return "dense";
    case FloorKind::DenseReload: return "dense_reload";
    case FloorKind::DenseUnrolled: return "dense_unrolled";
  }
  return "?";
}

FloorCalls::FloorCalls(const std::vector<host::OutputCall>& calls) {
  uint32_t chars = 0;
  for (const host::OutputCall& c : calls) {
    const auto a0 = static_cast<int32_t>(c.args[0]);
    records_.push_back(
        {c.id, a0, static_cast<int32_t>(c.args[1]), static_cast<int32_t>(c.args[2])});
    if (c.id == SO_CHAR) {
      chars_.push_back(static_cast<uint16_t>(a0));
      ++chars;
      continue;
    }
    // A call other than SO_CHAR closes the span: a, b, break, c, break gives three packed
    // characters and two spans, with counts 2 and 1. The dense loops reach characters only through
    // spans, so the recording has to end with such a call.
    spans_.push_back(
        {chars, c.id, a0, static_cast<int32_t>(c.args[1]), static_cast<int32_t>(c.args[2])});
    chars = 0;
  }
}

namespace {

// Every call but SO_CHAR, by its id.
template <typename Call>
inline void Other(const Call& c, const RoutineTable& r, uintptr_t u1) {
  switch (c.id) {
    case SO_CHAR: r.charFn(static_cast<uint16_t>(c.a0), u1, 0); break;
    case SO_BREAK: r.breakFn(c.a0, c.a1, u1, 0); break;
    case SO_LEADMARK: r.leadMark(c.a0, u1, 0); break;
    case SO_LEADCODE: r.leadCode(c.a0, u1, 0); break;
    // The routine takes its third value by address, so it gets a pointer into the replayed record
    // itself.
    case SO_FIELDBEGIN: r.fieldBegin(c.a0, static_cast<uint32_t>(c.a1), &c.a2, u1, 0); break;
    case SO_FIELDEND: r.fieldEnd(c.a0, static_cast<uint32_t>(c.a1), u1, 0); break;
    case SO_SECTIONSTART: r.sectionStart(c.a0, c.a1, c.a2, u1, 0); break;
    case SO_STREAMCODE: r.streamCode(static_cast<uint32_t>(c.a0), u1, 0); break;
    case SO_READSTART: r.readStart(c.a0, c.a1, u1, 0); break;
    default: break;
  }
}

// The document copied block by block into a buffer, as a host's Read fills the filter's; `calls`
// makes the calls that fall to each block, in proportion to the bytes, given the share as a
// fraction of all calls (numerator and denominator).
template <typename Calls>
void Blocks(const std::string& document, uint32_t kb, Calls calls) {
  const size_t capacity = size_t{kb} << 10;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  const size_t size = document.size();
  // A size that is an exact multiple of the capacity gets one more round with n at 0: 4096 bytes
  // at 2 KB run with at = 0, 2048 and 4096.
  for (size_t at = 0; at <= size; at += capacity) {
    const size_t n = size - at < capacity ? size - at : capacity;
    std::memcpy(buffer.get(), document.data() + at, n);
    // Makes the compiler assume the buffer is read, so it cannot drop the copy being measured.
    asm volatile("" : : "r"(buffer.get()) : "memory");
    calls(at + n, size);
    if (n == 0) break;
  }
}

// The characters of one span.
using CharLoop = const uint16_t* (*)(const uint16_t*, uint32_t, const RoutineTable&, uintptr_t);

inline const uint16_t* Held(const uint16_t* ch, uint32_t n, const RoutineTable& r, uintptr_t u1) {
  const auto fn = r.charFn;
  for (const uint16_t* const end = ch + n; ch != end; ++ch) fn(*ch, u1, 0);
  return ch;
}

inline const uint16_t* Reloaded(const uint16_t* ch, uint32_t n, const RoutineTable& r,
                                uintptr_t u1) {
  // Volatile forces a load of the pointer for each character, where Held keeps it in a local.
  const auto* slot = static_cast<const volatile decltype(r.charFn)*>(&r.charFn);
  for (const uint16_t* const end = ch + n; ch != end; ++ch) (*slot)(*ch, u1, 0);
  return ch;
}

inline const uint16_t* Unrolled(const uint16_t* ch, uint32_t n, const RoutineTable& r,
                                uintptr_t u1) {
  const auto fn = r.charFn;
  // With n at 10, two rounds take 8 characters and the loop below takes the other 2.
  for (const uint16_t* const end = ch + (n & ~3u); ch != end; ch += 4) {
    fn(ch[0], u1, 0);
    fn(ch[1], u1, 0);
    fn(ch[2], u1, 0);
    fn(ch[3], u1, 0);
  }
  for (uint32_t i = 0; i < (n & 3u); ++i) fn(*ch++, u1, 0);
  return ch;
}

// As Unrolled, the layout that is fastest here, with one argument for every character.
inline const uint16_t* Constant(const uint16_t* ch, uint32_t n, const RoutineTable& r,
                                uintptr_t u1) {
  const auto fn = r.charFn;
  for (uint32_t i = 0; i < (n >> 2); ++i) {
    fn('a', u1, 0);
    fn('a', u1, 0);
    fn('a', u1, 0);
    fn('a', u1, 0);
  }
  for (uint32_t i = 0; i < (n & 3u); ++i) fn('a', u1, 0);
  // The characters are not read, but Spans needs the cursor moved past them.
  return ch + n;
}

template <CharLoop Loop>
void Spans(const std::string& document, uint32_t kb, const std::vector<uint16_t>& chars,
           const std::vector<FloorCalls::Span>& spans, const RoutineTable& r, uintptr_t u1) {
  const uint16_t* ch = chars.data();
  const FloorCalls::Span* span = spans.data();
  Blocks(document, kb, [&](size_t upTo, size_t size) {
    // The share is cumulative: of 1000 spans, 2048 of 8192 bytes gives a stop at 250. The last
    // block goes straight to the end, which also keeps an empty document from dividing by zero.
    const FloorCalls::Span* stop =
        upTo >= size ? spans.data() + spans.size() : spans.data() + spans.size() * upTo / size;
    for (; span < stop; ++span) {
      ch = Loop(ch, span->chars, r, u1);
      Other(*span, r, u1);
    }
  });
}

}  // namespace

void FloorCalls::Run(FloorKind kind, const std::string& document, uint32_t kb,
                     const RoutineTable& r, uintptr_t u1) const {
  switch (kind) {
    case FloorKind::Records: {
      const Record* call = records_.data();
      Blocks(document, kb, [&](size_t upTo, size_t size) {
        const Record* stop = upTo >= size ? records_.data() + records_.size()
                                          : records_.data() + records_.size() * upTo / size;
        for (; call < stop; ++call) {
          if (call->id == SO_CHAR) {
            r.charFn(static_cast<uint16_t>(call->a0), u1, 0);
            continue;
          }
          Other(*call, r, u1);
        }
      });
      break;
    }
    case FloorKind::Dense: Spans<Held>(document, kb, chars_, spans_, r, u1); break;
    case FloorKind::DenseReload: Spans<Reloaded>(document, kb, chars_, spans_, r, u1); break;
    case FloorKind::DenseUnrolled: Spans<Unrolled>(document, kb, chars_, spans_, r, u1); break;
  }
}

void FloorCalls::RunCallsOnly(const std::string& document, uint32_t kb, const RoutineTable& r,
                              uintptr_t u1) const {
  Spans<Constant>(document, kb, chars_, spans_, r, u1);
}

}  // namespace tq::bench
