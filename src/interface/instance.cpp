// Creating and destroying an instance, its output routine table, user words and save data.
#include <cstring>

#include "interface/proc.h"

// Entry points that take whatever they are called with. The filter itself calls SODummy through the
// slot of every routine id, each with its own signature. clang's -fsanitize=function checks at the
// call site against a type record placed in front of the callee; built without that record, these
// functions give every caller nothing to compare, so a mistyped call to them is not reported.
#if defined(__clang__)
#define PSTF_ANY_ARGUMENTS __attribute__((no_sanitize("function")))
#else
#define PSTF_ANY_ARGUMENTS
#endif

namespace {

void ResetRoutines(PstfProc* p) {
  for (SoRoutine& slot : p->routines.slots) slot = reinterpret_cast<SoRoutine>(SODummy);
}

}  // namespace

extern "C" {

PstfProc* VwAllocProc(void) {
  const uintptr_t handle = SYSNativeAlloc(sizeof(PstfProc));
  if (handle == 0) return nullptr;
  auto* p = static_cast<PstfProc*>(SYSNativeLock(handle));
  if (p == nullptr) {
    // A handle that cannot be locked is no instance; give it back rather than leak it.
    SYSNativeFree(handle);
    return nullptr;
  }
  std::memset(p, 0, sizeof *p);
  p->nativeHandle = handle;
  // Slots hold SODummy from the start, so a host that reads before VwLocalUp never calls null.
  ResetRoutines(p);
  return p;
}

void VwFreeProc(PstfProc* p) {
  // Read the handle first: the instance lives inside the block that is about to go.
  const uintptr_t handle = p->nativeHandle;
  if (handle == 0) return;
  SYSNativeUnlock(handle);
  SYSNativeFree(handle);
}

void VwLocalUp(void* handle, void** cell, PstfProc* p) {
  *cell = handle;
  ResetRoutines(p);
}

void VwLocalDown(void* handle, void** cell) { *cell = handle; }

void VwSetUser(uintptr_t user1, uintptr_t user2, PstfProc* p) {
  p->user1 = user1;
  p->user2 = user2;
}

void VwSetSoRtn(uint32_t idArg, SoRoutine routine, PstfProc* p) {
  if (routine == nullptr) routine = reinterpret_cast<SoRoutine>(SODummy);
  const uint16_t id = static_cast<uint16_t>(idArg);
  if (!SoIdHasSlot(id)) return;
  p->routines.slots[SoSlotOf(id)] = routine;
}

void VwGetData(void* saveData, PstfProc* p) {
  std::memcpy(saveData, &p->data.save, sizeof(PstfSaveData));
}

void VwSetData(const void* saveData, PstfProc* p) {
  std::memcpy(&p->data.save, saveData, sizeof(PstfSaveData));
}

PSTF_ANY_ARGUMENTS void VwStreamReadRecord(void) {}

PSTF_ANY_ARGUMENTS int32_t VwDoSpecial(void) { return 0; }

PSTF_ANY_ARGUMENTS void VwGetSectionDataFunc(void) {}

PSTF_ANY_ARGUMENTS void VwSetSectionDataFunc(void) {}

PSTF_ANY_ARGUMENTS int32_t SODummy(void) { return 0; }

}  // extern "C"
