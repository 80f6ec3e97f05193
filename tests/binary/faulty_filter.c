/*
 * A library that looks like the filter but carries one fault of each kind that the binary checks
 * exist to catch, so that each check is seen to fail on a real file:
 *  - VwStreamRead is not exported and VwStreamFlush is exported in its place;
 *  - VwPstfOverlayId is one byte short (its name field lost the last pad byte);
 *  - `version` is a function rather than a pointer variable;
 *  - operator new is imported from the C++ runtime;
 *  - VwGetRtns hands out VwAllocProc through a relocation the loader resolves by name;
 *  - it names libm, does not name libtq_util, and carries RUNPATH instead of RPATH (see
 *    CMakeLists.txt).
 * Everything else of the list is exported with the right kind and size.
 */
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

extern void* _Znwm(size_t size); /* operator new(unsigned long) */
extern uintptr_t SYSNativeAlloc(size_t size);

EXPORT struct { unsigned char bytes[10332]; } PSTFInit;
EXPORT struct { unsigned char bytes[35]; } VwPstfOverlayId;

EXPORT void version(void) {}

EXPORT void* VwAllocProc(void) { return (void*)SYSNativeAlloc(64); }
EXPORT void VwGetRtns(void** table) { table[10] = (void*)VwAllocProc; }
EXPORT void* VwStreamFlush(void) { return _Znwm(16); }
EXPORT double VwDoSpecial(double x) { return sqrt(x); }

#define PLAIN(name) \
  EXPORT void name(void) {}
PLAIN(SODummy)
PLAIN(VwFreeProc)
PLAIN(VwGetData)
PLAIN(VwGetInfo)
PLAIN(VwGetSectionDataFunc)
PLAIN(VwLocalDown)
PLAIN(VwLocalUp)
PLAIN(VwSetData)
PLAIN(VwSetSectionDataFunc)
PLAIN(VwSetSoRtn)
PLAIN(VwSetUser)
PLAIN(VwStreamClose)
PLAIN(VwStreamOpen)
PLAIN(VwStreamReadRecord)
PLAIN(VwStreamSection)
PLAIN(VwStreamSeek)
PLAIN(VwStreamTell)
