/* A host of the xPST Fields File filter in plain C, for host writers: it uses nothing but the
 * public header and the dynamic loader, and shows the calls a host makes and in which order.
 *
 *   minimal_host FILTER FILE
 *
 * It loads FILTER (a path to libtq_pstf.so), reads FILE through a HostFile over stdio, and prints
 * the document: characters as UTF-8, a line end per paragraph break, and each field between
 * "[leadCode " and "]". It stops the filter at every paragraph break and resumes it, as a viewer
 * that fills its window chunk by chunk would. Exit status 0 when the document was read. */
/* fseeko and ftello, for files past 2 GiB, are POSIX: asked for here so that a strict -std=c11
 * build declares them too. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tq_pstf.h"

/* The host's file record: the HostFile first, then what the host needs for itself. */
typedef struct StdioFile {
  HostFile file;
  FILE* stream;
} StdioFile;

static int32_t FileRead(HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) {
  FILE* s = ((StdioFile*)f)->stream;
  *got = (uint32_t)fread(buffer, 1, wanted, s);
  return ferror(s) ? -1 : 0;
}

static int32_t FileSeek(HostFile* f, int32_t mode, uint32_t offset) {
  (void)mode; /* the filter only seeks from the start of the file */
  return fseeko(((StdioFile*)f)->stream, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int32_t FileTell(HostFile* f, uint32_t* offset) {
  const off_t at = ftello(((StdioFile*)f)->stream);
  *offset = at < 0 ? 0 : (uint32_t)at;
  return at < 0 ? -1 : 0;
}

static int32_t FileSeek64(HostFile* f, int32_t mode, int64_t offset) {
  (void)mode;
  return fseeko(((StdioFile*)f)->stream, (off_t)offset, SEEK_SET) == 0 ? 0 : -1;
}

static int32_t FileTell64(HostFile* f, int64_t* offset) {
  const off_t at = ftello(((StdioFile*)f)->stream);
  *offset = at < 0 ? 0 : (int64_t)at;
  return at < 0 ? -1 : 0;
}

/* Asked at every refill: answering 0 for FILE_INFO_64BIT_ITEM lets the filter use the 64-bit
 * routines, so files past 4 GiB read on. */
static int32_t FileInfo(HostFile* f, int32_t item, void* unused) {
  (void)f;
  (void)unused;
  return item == FILE_INFO_64BIT_ITEM ? 0 : -1;
}

/* What the output routines write to; the filter hands it back as user1. */
typedef struct Page {
  FILE* out;
  unsigned long breaks;
  int ended; /* the filter sent BREAK_END: the document is complete */
  uint16_t highSurrogate;
} Page;

static void PutUtf8(FILE* out, uint32_t c) {
  if (c < 0x80) {
    fputc((int)c, out);
  } else if (c < 0x800) {
    fputc((int)(0xC0 | (c >> 6)), out);
    fputc((int)(0x80 | (c & 0x3F)), out);
  } else if (c < 0x10000) {
    fputc((int)(0xE0 | (c >> 12)), out);
    fputc((int)(0x80 | ((c >> 6) & 0x3F)), out);
    fputc((int)(0x80 | (c & 0x3F)), out);
  } else {
    fputc((int)(0xF0 | (c >> 18)), out);
    fputc((int)(0x80 | ((c >> 12) & 0x3F)), out);
    fputc((int)(0x80 | ((c >> 6) & 0x3F)), out);
    fputc((int)(0x80 | (c & 0x3F)), out);
  }
}

/* Characters come as 16-bit units; a pair of surrogates makes one character, a lone one U+FFFD. */
static void OnChar(uint16_t ch, uintptr_t user1, uintptr_t user2) {
  (void)user2;
  Page* page = (Page*)user1;
  if (page->highSurrogate != 0) {
    const uint16_t high = page->highSurrogate;
    page->highSurrogate = 0;
    if (ch >= 0xDC00 && ch <= 0xDFFF) {
      PutUtf8(page->out, 0x10000u + ((uint32_t)(high - 0xD800) << 10) + (uint32_t)(ch - 0xDC00));
      return;
    }
    PutUtf8(page->out, 0xFFFD);
  }
  if (ch >= 0xD800 && ch <= 0xDBFF) {
    page->highSurrogate = ch;
    return;
  }
  PutUtf8(page->out, (ch >= 0xDC00 && ch <= 0xDFFF) ? 0xFFFD : ch);
}

static void FlushSurrogate(Page* page) {
  if (page->highSurrogate != 0) PutUtf8(page->out, 0xFFFD);
  page->highSurrogate = 0;
}

/* Answering 1 ends the current VwStreamRead after a paragraph break; any answer is fine at the
 * end of the input. */
static int32_t OnBreak(int32_t kind, int32_t zero, uintptr_t user1, uintptr_t user2) {
  (void)zero;
  (void)user2;
  Page* page = (Page*)user1;
  FlushSurrogate(page);
  ++page->breaks;
  if (kind == BREAK_PARA) fputc('\n', page->out);
  if (kind == BREAK_END) page->ended = 1;
  return kind == BREAK_PARA ? PSTF_BREAK_STOP : 0;
}

/* SO_LEADCODE comes first for a field and carries the code of its type. */
static void OnLeadCode(int32_t leadCode, uintptr_t user1, uintptr_t user2) {
  (void)user2;
  Page* page = (Page*)user1;
  FlushSurrogate(page);
  fprintf(page->out, "[%d ", (int)leadCode);
}

static void OnFieldEnd(int32_t kind, uint32_t fieldNo, uintptr_t user1, uintptr_t user2) {
  (void)kind;
  (void)fieldNo;
  (void)user2;
  Page* page = (Page*)user1;
  FlushSurrogate(page);
  fputc(']', page->out);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s FILTER FILE\n", argv[0]);
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  /* Everything but VwGetRtns comes from the entry table it fills. */
  VwGetRtnsFn getRtns = (VwGetRtnsFn)dlsym(lib, "VwGetRtns");
  VwAllocProcFn allocProc = (VwAllocProcFn)dlsym(lib, "VwAllocProc");
  if (getRtns == NULL || allocProc == NULL) {
    fprintf(stderr, "%s: not an xPST Fields File filter\n", argv[1]);
    return 1;
  }
  void* table[PSTF_ENTRY_TABLE_SIZE] = {0};
  getRtns(table, 0xFFFF);

  FILE* stream = fopen(argv[2], "rb");
  if (stream == NULL) {
    perror(argv[2]);
    return 1;
  }
  StdioFile file = {
      {NULL, FileRead, NULL, FileSeek, FileTell, FileInfo, NULL, FileSeek64, FileTell64}, stream};

  PstfProc* proc = ((VwAllocProcFn)table[PSTF_ENTRY_ALLOC_PROC])();
  if (proc == NULL) {
    fprintf(stderr, "no memory for a filter instance\n");
    return 1;
  }
  /* VwLocalUp resets every output routine, so it comes before the routines are installed. */
  void* cell = NULL;
  ((VwLocalUpFn)table[PSTF_ENTRY_LOCAL_UP])(proc, &cell, proc);
  VwSetSoRtnFn setRoutine = (VwSetSoRtnFn)table[PSTF_ENTRY_SET_SO_RTN];
  setRoutine(SO_CHAR, (SoRoutine)OnChar, proc);
  setRoutine(SO_BREAK, (SoRoutine)OnBreak, proc);
  setRoutine(SO_LEADCODE, (SoRoutine)OnLeadCode, proc);
  setRoutine(SO_FIELDEND, (SoRoutine)OnFieldEnd, proc);
  Page page = {stdout, 0, 0, 0};
  ((VwSetUserFn)table[PSTF_ENTRY_SET_USER])((uintptr_t)&page, 0, proc);

  PstfOpenRecord openRecord = {0, 0};
  int status = 0;
  if (((VwStreamOpenFn)table[PSTF_ENTRY_STREAM_OPEN])(&file.file, 1, NULL, &openRecord, proc) !=
      0) {
    fprintf(stderr, "%s: the filter could not open the stream\n", argv[2]);
    status = 1;
  } else {
    ((VwStreamSectionFn)table[PSTF_ENTRY_STREAM_SECTION])(NULL, proc);
    /* One VwStreamRead per paragraph: each ends after the break that OnBreak stopped, and the
     * next goes on from the position the filter saved. The last ends with BREAK_END. */
    VwStreamReadFn readChunk = (VwStreamReadFn)table[PSTF_ENTRY_STREAM_READ];
    unsigned long chunks = 0;
    while (!page.ended) {
      readChunk(NULL, proc);
      ++chunks;
    }
    FlushSurrogate(&page);
    fprintf(stderr, "%lu reads, %lu breaks\n", chunks, page.breaks);
  }
  ((VwStreamCloseFn)table[PSTF_ENTRY_STREAM_CLOSE])(NULL, proc);
  ((VwFreeProcFn)table[PSTF_ENTRY_FREE_PROC])(proc);
  fclose(stream);
  dlclose(lib);
  return status;
}
