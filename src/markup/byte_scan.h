// Finding the first byte of a small set among a tag's bytes, sixteen bytes at a time. A tag's
// name and its attribute values are read this way straight from the reader's buffer.
#pragma once

#include <emmintrin.h>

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

}  // namespace pstf::scan
