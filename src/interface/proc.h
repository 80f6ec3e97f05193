// The filter instance: one block of host memory that holds every piece of per-document state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tq_pstf.h"

struct PstfReader;

// The working data. Its first 16 bytes are the save data the host copies out and back.
struct PstfData {
  PstfSaveData save;
  uint16_t fileId;
  PstfReader* reader;
  int32_t tagValue;
};

static_assert(sizeof(PstfData) == PSTF_DATA_SIZE, "PstfData is 40 bytes");
static_assert(sizeof(PstfSaveData) == PSTF_SAVE_DATA_SIZE, "PstfSaveData is 16 bytes");
static_assert(offsetof(PstfData, save) == 0, "save data leads the working data");
static_assert(offsetof(PstfData, fileId) == 16, "fileId");
static_assert(offsetof(PstfData, reader) == 24, "reader");
static_assert(offsetof(PstfData, tagValue) == 32, "tagValue");

// One routine pointer for every output routine id 1..148 except 119 and 120.
struct SoRoutineTable {
  SoRoutine slots[SO_ROUTINE_SLOT_COUNT];
};

// Ids 119 and 120 own no slot, so the ids above them sit two slots lower.
constexpr bool SoIdHasSlot(uint32_t id) {
  return id >= 1 && id <= SO_ROUTINE_ID_MAX && id != 119 && id != 120;
}
constexpr uint32_t SoSlotOf(uint32_t id) { return id < 119 ? id - 1 : id - 3; }

static_assert(SoSlotOf(1) == 0 && SoSlotOf(118) == 117 && SoSlotOf(121) == 118, "slot mapping");
static_assert(SoSlotOf(SO_ROUTINE_ID_MAX) == SO_ROUTINE_SLOT_COUNT - 1, "146 slots");

struct PstfProc {
  PstfData data;
  SoRoutineTable routines;
  uintptr_t user1;
  uintptr_t user2;
  uintptr_t reserved;
  uintptr_t nativeHandle;
};

static_assert(offsetof(PstfProc, data) == 0, "the instance begins with its data");
static_assert(offsetof(PstfProc, routines) == PSTF_DATA_SIZE, "routine table after the data");
static_assert(sizeof(SoRoutineTable) == SO_ROUTINE_SLOT_COUNT * sizeof(void*), "146 slots");
static_assert(offsetof(PstfProc, user1) == PSTF_DATA_SIZE + sizeof(SoRoutineTable), "user1");
static_assert(offsetof(PstfProc, user2) == offsetof(PstfProc, user1) + sizeof(void*), "user2");
static_assert(offsetof(PstfProc, reserved) == offsetof(PstfProc, user2) + sizeof(void*),
              "reserved");
static_assert(offsetof(PstfProc, nativeHandle) == offsetof(PstfProc, reserved) + sizeof(void*),
              "nativeHandle after the reserved word");
// On LP64: 40 + 146 * 8 for the data and the slots, then four words.
static_assert(offsetof(PstfProc, user1) == 1208 && sizeof(PstfProc) == 1240, "instance size");
