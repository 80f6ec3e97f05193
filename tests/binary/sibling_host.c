/*
 * A host that loads another filter exporting the same names first, with RTLD_GLOBAL, and then this
 * filter: every address the filter hands out and every name it uses itself must be its own.
 *
 *   sibling_host SIBLING FILTER
 *
 * Checked: the entry table that VwGetRtns fills holds the filter's own entry points; the routine
 * slots that VwLocalUp resets call the filter's own SODummy; a document's field end is recognised,
 * so the tags come from the filter's own PSTFInit; and no call reaches the sibling. Exit status 0
 * when all hold, 1 with one line per broken promise otherwise.
 */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "tq_pstf.h"

static int failures;

static void Expect(int ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "FAIL: %s\n", what);
  ++failures;
}

typedef struct MemoryFile {
  HostFile file;
  const char* bytes;
  uint32_t size;
  uint32_t at;
} MemoryFile;

static int32_t FileRead(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  MemoryFile* m = (MemoryFile*)f;
  const uint32_t left = m->size - m->at;
  *got = wanted < left ? wanted : left;
  memcpy(buffer, m->bytes + m->at, *got);
  m->at += *got;
  return 0;
}

static int32_t FileSeek(HostFile* f, int32_t mode, uint32_t offset) {
  MemoryFile* m = (MemoryFile*)f;
  if (mode != HOSTFILE_SEEK_SET || offset > m->size) return -1;
  m->at = offset;
  return 0;
}

static int32_t FileTell(HostFile* f, uint32_t* offset) {
  *offset = ((MemoryFile*)f)->at;
  return 0;
}

static int32_t FileInfo(HostFile* f, int32_t item, void* unused) {
  (void)f;
  (void)item;
  (void)unused;
  return 1; /* no 64-bit routines */
}

static unsigned long fieldEnds;
static int ended;

static void OnFieldEnd(int32_t kind, uint32_t fieldNo, uintptr_t user1, uintptr_t user2) {
  (void)kind;
  (void)fieldNo;
  (void)user1;
  (void)user2;
  ++fieldEnds;
}

static int32_t OnBreak(int32_t kind, int32_t zero, uintptr_t user1, uintptr_t user2) {
  (void)zero;
  (void)user1;
  (void)user2;
  if (kind == BREAK_END) ended = 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sibling_host SIBLING FILTER\n");
    return 2;
  }
  void* sibling = dlopen(argv[1], RTLD_NOW | RTLD_GLOBAL);
  void* filter = sibling ? dlopen(argv[2], RTLD_NOW | RTLD_LOCAL) : NULL;
  if (!filter) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  const unsigned long* siblingCalls = (const unsigned long*)dlsym(sibling, "siblingCalls");

  /* The entry table, at the version that fills every entry. */
  static const struct {
    int entry;
    const char* name;
  } kEntries[] = {
      {PSTF_ENTRY_STREAM_OPEN, "VwStreamOpen"},
      {PSTF_ENTRY_STREAM_SECTION, "VwStreamSection"},
      {PSTF_ENTRY_STREAM_READ, "VwStreamRead"},
      {PSTF_ENTRY_STREAM_TELL, "VwStreamTell"},
      {PSTF_ENTRY_STREAM_SEEK, "VwStreamSeek"},
      {PSTF_ENTRY_GET_INFO, "VwGetInfo"},
      {PSTF_ENTRY_GET_DATA, "VwGetData"},
      {PSTF_ENTRY_SET_DATA, "VwSetData"},
      {PSTF_ENTRY_LOCAL_UP, "VwLocalUp"},
      {PSTF_ENTRY_LOCAL_DOWN, "VwLocalDown"},
      {PSTF_ENTRY_ALLOC_PROC, "VwAllocProc"},
      {PSTF_ENTRY_FREE_PROC, "VwFreeProc"},
      {PSTF_ENTRY_SET_USER, "VwSetUser"},
      {PSTF_ENTRY_SET_SO_RTN, "VwSetSoRtn"},
      {PSTF_ENTRY_STREAM_CLOSE, "VwStreamClose"},
      {PSTF_ENTRY_STREAM_READ_RECORD, "VwStreamReadRecord"},
      {PSTF_ENTRY_DO_SPECIAL, "VwDoSpecial"},
  };
  void* table[PSTF_ENTRY_TABLE_SIZE] = {0};
  ((VwGetRtnsFn)dlsym(filter, "VwGetRtns"))(table, 30);
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i) {
    if (table[kEntries[i].entry] != dlsym(filter, kEntries[i].name)) {
      fprintf(stderr, "FAIL: entry %d is not the filter's own %s\n", kEntries[i].entry,
              kEntries[i].name);
      ++failures;
    }
  }

  /* A document read through the filter's own names, so this part holds apart from the table: the
   * slots VwLocalUp reset hold SODummy, and the tags come from PSTFInit. */
  for (size_t i = 0; i < sizeof kEntries / sizeof kEntries[0]; ++i) {
    table[kEntries[i].entry] = dlsym(filter, kEntries[i].name);
  }
  PstfProc* proc = ((VwAllocProcFn)table[PSTF_ENTRY_ALLOC_PROC])();
  Expect(proc != NULL, "VwAllocProc gave no instance");
  if (proc == NULL) return 1;
  void* cell = NULL;
  ((VwLocalUpFn)table[PSTF_ENTRY_LOCAL_UP])(proc, &cell, proc);
  ((VwSetSoRtnFn)table[PSTF_ENTRY_SET_SO_RTN])(SO_FIELDEND, (SoRoutine)OnFieldEnd, proc);
  ((VwSetSoRtnFn)table[PSTF_ENTRY_SET_SO_RTN])(SO_BREAK, (SoRoutine)OnBreak, proc);
  static const char kDocument[] = "<begin_tag type=\"MAIL_TO\">someone<end_tag>\n";
  MemoryFile file = {{0}, kDocument, sizeof kDocument - 1, 0};
  file.file.Read = FileRead;
  file.file.Seek = FileSeek;
  file.file.Tell = FileTell;
  file.file.Info = FileInfo;
  PstfOpenRecord record;
  memset(&record, 0, sizeof record);
  ((VwStreamOpenFn)table[PSTF_ENTRY_STREAM_OPEN])(&file.file, 1, NULL, &record, proc);
  ((VwStreamSectionFn)table[PSTF_ENTRY_STREAM_SECTION])(NULL, proc);
  for (int reads = 0; reads < 4 && !ended; ++reads) {
    ((VwStreamReadFn)table[PSTF_ENTRY_STREAM_READ])(NULL, proc);
  }
  Expect(ended, "the document did not end");
  Expect(fieldEnds == 1, "the field end was not recognised: the tags came from another table");
  ((VwStreamCloseFn)table[PSTF_ENTRY_STREAM_CLOSE])(NULL, proc);
  ((VwFreeProcFn)table[PSTF_ENTRY_FREE_PROC])(proc);

  Expect(siblingCalls != NULL && *siblingCalls == 0, "a call reached the sibling library");
  if (failures == 0) printf("ok: the filter keeps to its own definitions\n");
  dlclose(filter);
  dlclose(sibling);
  return failures == 0 ? 0 : 1;
}
