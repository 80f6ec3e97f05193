/*
 * Another filter as a host may load it beside this one: it exports the same names, each of them
 * different from the filter's own, and counts every call that reaches it. Loaded first and with
 * RTLD_GLOBAL, its names come first in the global scope, where an unbound reference of the filter
 * to its own exports would find them.
 */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT unsigned long siblingCalls;

/* No tags and no field types: a filter that read this table would recognise nothing. */
EXPORT struct { unsigned char bytes[10332]; } PSTFInit;
EXPORT struct { unsigned char bytes[36]; } VwPstfOverlayId;
EXPORT const char* version = "sibling";

#define COUNTED(name)     \
  EXPORT int name(void) { \
    ++siblingCalls;       \
    return 0;             \
  }
COUNTED(SODummy)
COUNTED(VwAllocProc)
COUNTED(VwDoSpecial)
COUNTED(VwFreeProc)
COUNTED(VwGetData)
COUNTED(VwGetInfo)
COUNTED(VwGetRtns)
COUNTED(VwGetSectionDataFunc)
COUNTED(VwLocalDown)
COUNTED(VwLocalUp)
COUNTED(VwSetData)
COUNTED(VwSetSectionDataFunc)
COUNTED(VwSetSoRtn)
COUNTED(VwSetUser)
COUNTED(VwStreamClose)
COUNTED(VwStreamOpen)
COUNTED(VwStreamRead)
COUNTED(VwStreamReadRecord)
COUNTED(VwStreamSection)
COUNTED(VwStreamSeek)
COUNTED(VwStreamTell)
