// The instance's memory as the binary interface lays it out, for the few checks that no output call
// can show: the 40-byte working data, the 146 routine slots, the user words, a reserved word and
// the native handle, each pointer-sized member at its natural alignment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tq_pstf.h"

namespace tq::test {

struct RawData {
  PstfSaveData save;
  uint16_t fileId;
  void* reader;
  int32_t tagValue;
};
static_assert(sizeof(RawData) == PSTF_DATA_SIZE);
static_assert(offsetof(RawData, fileId) == 16 && offsetof(RawData, reader) == 24 &&
              offsetof(RawData, tagValue) == 32);

inline constexpr size_t kSlotsOffset = PSTF_DATA_SIZE;
inline constexpr size_t kUser1Offset = kSlotsOffset + SO_ROUTINE_SLOT_COUNT * sizeof(void*);
inline constexpr size_t kUser2Offset = kUser1Offset + sizeof(void*);
inline constexpr size_t kReservedOffset = kUser2Offset + sizeof(void*);
inline constexpr size_t kNativeHandleOffset = kReservedOffset + sizeof(void*);
inline constexpr size_t kProcSize = kNativeHandleOffset + sizeof(void*);
static_assert(kProcSize == 1240);

inline RawData DataOf(const PstfProc* p) {
  RawData d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

inline std::array<uintptr_t, SO_ROUTINE_SLOT_COUNT> SlotsOf(const PstfProc* p) {
  std::array<uintptr_t, SO_ROUTINE_SLOT_COUNT> slots;
  std::memcpy(slots.data(), reinterpret_cast<const uint8_t*>(p) + kSlotsOffset, sizeof slots);
  return slots;
}

// The pointer-sized word at `offset` inside the instance.
inline uintptr_t WordAt(const PstfProc* p, size_t offset) {
  uintptr_t w;
  std::memcpy(&w, reinterpret_cast<const uint8_t*>(p) + offset, sizeof w);
  return w;
}

inline std::vector<uint8_t> Snapshot(const PstfProc* p) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(bytes, bytes + kProcSize);
}

}  // namespace tq::test
