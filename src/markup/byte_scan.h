// Finding the first byte of a small set among a tag's bytes, sixteen bytes at a time. A tag's
// name and its attribute values are read this way straight from the reader's buffer.
#pragma once

#include <emmintrin.h>

#ifndef __SSE2__
#error "the tag scans use SSE2, which every x86-64 processor has"
#endif

#include <cstddef>
#include <cstdint>

namespace pstf::scan {

// What a scan of [from, limit) found: the first byte of the set, or `limit` when there is none,
// and the first NUL before it, or null.
struct Found {
  const uint8_t* stop;
  const uint8_t* nul;
};

// The bytes of a block that are in the set, as a mask of sixteen bits: the compares are joined
// in the vector and moved out once, one move where there would be one a byte of the set.
template <uint8_t... Set>
inline uint32_t Matches(__m128i v) {
  const __m128i any = (_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Set))) | ...);
  return static_cast<uint32_t>(_mm_movemask_epi8(any));
}

// The bytes a scan stops at. `Has` tells one byte; `Candidates` marks in a block of sixteen every
// byte that may stop the scan or be a NUL (at least those), which are then looked at one by one.
// The byte that ends a tag name, space or `/`: bytes up to 0x20 and `/` are marked with two
// compares where exact marks would take five, and a name holds few of them before its end.
struct NameEnds {
  static bool Has(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/'; }
  static uint32_t Candidates(__m128i v) {
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, space), space);  // 0 to 0x20
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('/')))));
  }
};

// The byte that ends an attribute value as the scan reads it: a quote, or the `&` of an entity.
struct ValueEnds {
  static bool Has(uint8_t c) { return c == '"' || c == '\'' || c == '&'; }
  static uint32_t Candidates(__m128i v) { return Matches<'"', '\'', '&', 0>(v); }
};

// The first byte of `Ends` in [from, limit), and the first NUL before it. Bytes from `from` up
// to `readable` may be loaded, and no byte at or past it is; only those before `limit` (no later
// than `readable`) count. Whole blocks of sixteen are loaded while they lie before `readable`,
// the rest one at a time.
template <typename Ends>
inline Found FirstOf(const uint8_t* from, const uint8_t* limit, const uint8_t* readable) {
  const uint8_t* at = from;
  const uint8_t* nul = nullptr;
  for (; readable - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const ptrdiff_t left = limit - at;
    const uint32_t counted = left >= 16 ? 0xFFFFu : (1u << left) - 1;
    for (uint32_t seen = Ends::Candidates(v) & counted; seen != 0; seen &= seen - 1) {
      const uint8_t* const b = at + __builtin_ctz(seen);
      if (Ends::Has(*b)) return {b, nul};
      if (*b == 0 && nul == nullptr) nul = b;
    }
    if (left <= 16) return {limit, nul};
  }
  for (; at != limit; ++at) {
    if (Ends::Has(*at)) return {at, nul};
    if (*at == 0 && nul == nullptr) nul = at;
  }
  return {limit, nul};
}

// The first `c` in [from, end), or null: as memchr, for a tag's rest, mostly a few dozen bytes,
// where the call into the C library costs more than the search.
inline const uint8_t* Find(const uint8_t* from, const uint8_t* end, uint8_t c) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(c));
  const uint8_t* at = from;
  for (; end - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, wanted)));
    if (hits != 0) return at + __builtin_ctz(hits);
  }
  for (; at != end; ++at) {
    if (*at == c) return at;
  }
  return nullptr;
}

}  // namespace pstf::scan
