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

template <uint8_t... Set>
inline uint32_t Matches(__m128i v) {
  return (static_cast<uint32_t>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(Set))))) |
          ...);
}

// Bytes from `from` up to `readable` may be loaded, and no byte at or past it is; only those
// before `limit` (no later than `readable`) count. Whole blocks of sixteen are loaded while they
// lie before `readable`, the rest one at a time.
template <uint8_t... Set>
inline Found FirstOf(const uint8_t* from, const uint8_t* limit, const uint8_t* readable) {
  const uint8_t* at = from;
  const uint8_t* nul = nullptr;
  for (; readable - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const ptrdiff_t left = limit - at;
    const uint32_t counted = left >= 16 ? 0xFFFFu : (1u << left) - 1;
    const uint32_t stops = Matches<Set...>(v) & counted;
    uint32_t nuls = Matches<0>(v) & counted;
    if (stops != 0) nuls &= (stops & (0u - stops)) - 1;  // only those before the stop
    if (nul == nullptr && nuls != 0) nul = at + __builtin_ctz(nuls);
    if (stops != 0) return {at + __builtin_ctz(stops), nul};
    if (left <= 16) return {limit, nul};
  }
  for (; at != limit; ++at) {
    const uint8_t c = *at;
    if (((c == Set) || ...)) return {at, nul};
    if (c == 0 && nul == nullptr) nul = at;
  }
  return {limit, nul};
}

// FirstOf<' ', '\t', '\n', '\r', '/'>, the bytes that end a tag name, with fewer compares: a block
// is first searched for bytes up to 0x20 and for `/`, which most blocks of a name hold only at its
// end, and those few are then looked at one by one.
inline Found FirstNameEnd(const uint8_t* from, const uint8_t* limit, const uint8_t* readable) {
  const auto ends = [](uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '/';
  };
  const uint8_t* at = from;
  const uint8_t* nul = nullptr;
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i slash = _mm_set1_epi8('/');
  for (; readable - at >= 16; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, space), space);  // 0 to 0x20
    const ptrdiff_t left = limit - at;
    const uint32_t counted = left >= 16 ? 0xFFFFu : (1u << left) - 1;
    uint32_t seen =
        static_cast<uint32_t>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, slash)))) &
        counted;
    for (; seen != 0; seen &= seen - 1) {
      const uint8_t* const b = at + __builtin_ctz(seen);
      if (ends(*b)) return {b, nul};
      if (*b == 0 && nul == nullptr) nul = b;
    }
    if (left <= 16) return {limit, nul};
  }
  for (; at != limit; ++at) {
    if (ends(*at)) return {at, nul};
    if (*at == 0 && nul == nullptr) nul = at;
  }
  return {limit, nul};
}

// The first `c` in [from, end), or null: as memchr, for the few dozen bytes of a tag, where the
// call into the C library costs more than the search.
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
