// One helper per output routine, so every call site passes the same argument list in the same way,
// with the user words last.
#pragma once

#include "interface/proc.h"

namespace pstf {

template <typename Fn>
inline Fn Slot(const PstfProc* p, uint32_t id) {
  return reinterpret_cast<Fn>(p->routines.slots[SoSlotOf(id)]);
}

// The routine and the user words are taken from the instance at every call, so a host that changes
// them from inside one of its routines is served its change from the next call on.
inline void EmitChar(const PstfProc* p, uint32_t ch) {
  Slot<SoCharFn>(p, SO_CHAR)(static_cast<uint16_t>(ch), p->user1, p->user2);
}

inline int32_t EmitBreak(const PstfProc* p, int32_t kind) {
  return Slot<SoBreakFn>(p, SO_BREAK)(kind, 0, p->user1, p->user2);
}

inline void EmitSectionStart(const PstfProc* p) {
  Slot<SoSectionStartFn>(p, SO_SECTIONSTART)(0, 0, 0, p->user1, p->user2);
}

inline void EmitStreamCode(const PstfProc* p) {
  Slot<SoStreamCodeFn>(p, SO_STREAMCODE)(STREAM_CODE, p->user1, p->user2);
}

inline void EmitReadStart(const PstfProc* p) {
  Slot<SoReadStartFn>(p, SO_READSTART)(1, 0, p->user1, p->user2);
}

inline void EmitLeadCode(const PstfProc* p, int32_t leadCode) {
  Slot<SoLeadCodeFn>(p, SO_LEADCODE)(leadCode, p->user1, p->user2);
}

inline void EmitLeadMark(const PstfProc* p) {
  Slot<SoLeadMarkFn>(p, SO_LEADMARK)(1, p->user1, p->user2);
}

inline void EmitFieldBegin(const PstfProc* p, uint32_t fieldNo, const int32_t* markCode) {
  Slot<SoFieldBeginFn>(p, SO_FIELDBEGIN)(FIELD_MARK_KIND, fieldNo, markCode, p->user1, p->user2);
}

inline void EmitFieldEnd(const PstfProc* p, uint32_t fieldNo) {
  Slot<SoFieldEndFn>(p, SO_FIELDEND)(FIELD_MARK_KIND, fieldNo, p->user1, p->user2);
}

}  // namespace pstf
