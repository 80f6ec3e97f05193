// VwGetRtns: the host's table of entry points, filled according to the interface version it speaks.
#include "tq_pstf.h"

namespace {

template <typename Fn>
void* Entry(Fn fn) {
  return reinterpret_cast<void*>(fn);
}

// Entries 34 and 35 are written for every version, so the host's table must hold all 36.
static_assert(PSTF_ENTRY_TABLE_SIZE == 36 && PSTF_ENTRY_DO_SPECIAL < PSTF_ENTRY_TABLE_SIZE);

void Clear(void** table, int first, int last) {
  for (int i = first; i <= last; ++i) table[i] = nullptr;
}

}  // namespace

extern "C" void VwGetRtns(void** table, uint32_t versionArg) {
  const uint16_t ver = static_cast<uint16_t>(versionArg);

  // Entries 34 and 35 are written for every version, 0 included.
  Clear(table, 34, 35);
  if (ver == 0) return;

  Clear(table, 15, 16);
  table[PSTF_ENTRY_STREAM_OPEN] = Entry(VwStreamOpen);
  table[PSTF_ENTRY_STREAM_SECTION] = Entry(VwStreamSection);
  table[PSTF_ENTRY_STREAM_READ] = Entry(VwStreamRead);
  table[PSTF_ENTRY_STREAM_TELL] = Entry(VwStreamTell);
  table[PSTF_ENTRY_STREAM_SEEK] = Entry(VwStreamSeek);
  table[PSTF_ENTRY_GET_INFO] = Entry(VwGetInfo);
  table[PSTF_ENTRY_GET_DATA] = Entry(VwGetData);
  table[PSTF_ENTRY_SET_DATA] = Entry(VwSetData);
  table[PSTF_ENTRY_LOCAL_UP] = Entry(VwLocalUp);
  table[PSTF_ENTRY_LOCAL_DOWN] = Entry(VwLocalDown);
  table[PSTF_ENTRY_ALLOC_PROC] = Entry(VwAllocProc);
  table[PSTF_ENTRY_FREE_PROC] = Entry(VwFreeProc);
  table[PSTF_ENTRY_SET_USER] = Entry(VwSetUser);
  table[PSTF_ENTRY_SET_SO_RTN] = Entry(VwSetSoRtn);
  table[PSTF_ENTRY_STREAM_CLOSE] = Entry(VwStreamClose);
  table[PSTF_ENTRY_STREAM_READ_RECORD] = Entry(VwStreamReadRecord);
  if (ver <= 18) return;

  table[PSTF_ENTRY_DO_SPECIAL] = Entry(VwDoSpecial);
  if (ver <= 22) return;

  Clear(table, 19, 22);
  if (ver <= 29) return;

  Clear(table, 23, 33);
}
