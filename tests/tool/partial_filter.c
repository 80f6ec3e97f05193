/* A stand-in filter that exports only the first three names a host resolves, so that loading it
 * fails on the fourth (VwLocalUp). */
#include <stddef.h>

__attribute__((visibility("default"))) void VwGetRtns(void** table, unsigned version) {
  (void)table;
  (void)version;
}
__attribute__((visibility("default"))) void* VwAllocProc(void) { return NULL; }
__attribute__((visibility("default"))) void VwFreeProc(void* proc) { (void)proc; }
