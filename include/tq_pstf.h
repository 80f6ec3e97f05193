/*
 * tq_pstf.h - binary interface of the xPST Fields File input filter.
 *
 * A host loads libtq_pstf.so with the dynamic loader, finds the names below with dlsym (or takes
 * the stream and instance routines from the entry table that VwGetRtns fills), and drives one
 * filter instance per document:
 *
 *   VwGetRtns -> VwAllocProc -> VwLocalUp -> VwSetSoRtn... / VwSetUser -> VwStreamOpen
 *   -> VwStreamSection -> VwStreamRead... (VwGetData / VwSetData / VwStreamTell / VwStreamSeek
 * between)
 *   -> VwStreamClose -> VwFreeProc
 *
 * Every entry point that works on an instance takes it as its last argument. Every output routine
 * the filter calls receives the two user words given to VwSetUser as its last two arguments.
 *
 * This header compiles as C99 and as C++. All layouts are for Linux x86-64 (LP64, little-endian).
 */
#ifndef TQ_PSTF_H
#define TQ_PSTF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(TQ_PSTF_BUILDING)
#define TQ_PSTF_API __attribute__((visibility("default")))
#else
#define TQ_PSTF_API
#endif

/* ---------------------------------------------------------------------------------------------------
 * Entry table filled by VwGetRtns: 36 pointer-sized slots owned by the host.
 * -------------------------------------------------------------------------------------------------
 */
#define PSTF_ENTRY_TABLE_SIZE 36

enum PstfEntrySlot {
  PSTF_ENTRY_STREAM_OPEN = 0,
  PSTF_ENTRY_STREAM_SECTION = 1,
  PSTF_ENTRY_STREAM_READ = 2,
  PSTF_ENTRY_STREAM_TELL = 3,
  PSTF_ENTRY_STREAM_SEEK = 4,
  PSTF_ENTRY_GET_INFO = 5,
  PSTF_ENTRY_GET_DATA = 6,
  PSTF_ENTRY_SET_DATA = 7,
  PSTF_ENTRY_LOCAL_UP = 8,
  PSTF_ENTRY_LOCAL_DOWN = 9,
  PSTF_ENTRY_ALLOC_PROC = 10,
  PSTF_ENTRY_FREE_PROC = 11,
  PSTF_ENTRY_SET_USER = 12,
  PSTF_ENTRY_SET_SO_RTN = 13,
  PSTF_ENTRY_STREAM_CLOSE = 14,
  PSTF_ENTRY_STREAM_READ_RECORD = 17,
  PSTF_ENTRY_DO_SPECIAL = 18
};

/* ---------------------------------------------------------------------------------------------------
 * Output routines (the host's), by id. The filter owns a slot for every id 1..148 except 119 and
 * 120.
 * -------------------------------------------------------------------------------------------------
 */
#define SO_CHAR 1
#define SO_LEADMARK 2
#define SO_BREAK 5
#define SO_SECTIONSTART 18
#define SO_FIELDBEGIN 49
#define SO_FIELDEND 50
#define SO_READSTART 88
#define SO_STREAMCODE 90
#define SO_LEADCODE 97

#define SO_ROUTINE_ID_MAX 148
#define SO_ROUTINE_SLOT_COUNT 146

#define BREAK_PARA 1
#define BREAK_END 2
#define FIELD_MARK_KIND 0x290004
#define STREAM_CODE 0x14b00000u

/* Break results: only the low 16 bits are tested. */
#define PSTF_BREAK_STOP 1        /* end this VwStreamRead */
#define PSTF_BREAK_STOP_ALT 11   /* same as PSTF_BREAK_STOP */
#define PSTF_BREAK_AS_END 0xFFFF /* end this VwStreamRead as at the end of input */

/* A routine as the host hands it to VwSetSoRtn; each id has its own real signature below. */
typedef void (*SoRoutine)(void);

typedef void (*SoCharFn)(uint16_t ch, uintptr_t user1, uintptr_t user2);
typedef void (*SoLeadMarkFn)(int32_t one, uintptr_t user1, uintptr_t user2);
typedef int32_t (*SoBreakFn)(int32_t kind, int32_t zero, uintptr_t user1, uintptr_t user2);
typedef void (*SoSectionStartFn)(int32_t a, int32_t b, int32_t c, uintptr_t user1, uintptr_t user2);
/* markCode points at a cell that lives only for the duration of the call. */
typedef void (*SoFieldBeginFn)(int32_t kind, uint32_t fieldNo, const int32_t* markCode,
                               uintptr_t user1, uintptr_t user2);
typedef void (*SoFieldEndFn)(int32_t kind, uint32_t fieldNo, uintptr_t user1, uintptr_t user2);
typedef void (*SoReadStartFn)(int32_t one, int32_t zero, uintptr_t user1, uintptr_t user2);
typedef void (*SoStreamCodeFn)(uint32_t code, uintptr_t user1, uintptr_t user2);
typedef void (*SoLeadCodeFn)(int32_t leadCode, uintptr_t user1, uintptr_t user2);

/* ---------------------------------------------------------------------------------------------------
 * The host's file object. Hosts embed it as the first member of their own record; the filter reads
 * positions 1, 3, 4, 5, 7 and 8 and never writes the record.
 * -------------------------------------------------------------------------------------------------
 */
typedef struct HostFile HostFile;

typedef int32_t (*HostFileReadFn)(HostFile* file, uint8_t* buffer, uint32_t wanted, uint32_t* got);
typedef int32_t (*HostFileSeekFn)(HostFile* file, int32_t mode, uint32_t offset);
typedef int32_t (*HostFileTellFn)(HostFile* file, uint32_t* offset);
typedef int32_t (*HostFileInfoFn)(HostFile* file, int32_t item, void* unused);
typedef int32_t (*HostFileSeek64Fn)(HostFile* file, int32_t mode, int64_t offset);
typedef int32_t (*HostFileTell64Fn)(HostFile* file, int64_t* offset);

struct HostFile {
  void* reserved0;
  HostFileReadFn Read; /* position 1 */
  void* reserved2;
  HostFileSeekFn Seek; /* position 3; mode 0 = from the start of the file */
  HostFileTellFn Tell; /* position 4 */
  HostFileInfoFn Info; /* position 5; answers 0 for "yes" */
  void* reserved6;
  HostFileSeek64Fn Seek64; /* position 7; may be null */
  HostFileTell64Fn Tell64; /* position 8; may be null */
};

#define HOSTFILE_SEEK_SET 0
#define FILE_INFO_64BIT_ITEM 24

/* Host global option that sets the read-buffer size in kilobytes. */
#define READ_BUFFER_OPTION 112
#define DEFAULT_READ_BUFFER 2048

/* The host's open record: VwStreamOpen writes STREAM_CODE into bytes 4..7 and touches nothing else.
 */
typedef struct PstfOpenRecord {
  uint32_t hostWord0;
  uint32_t streamCode;
} PstfOpenRecord;

/* ---------------------------------------------------------------------------------------------------
 * Save data: the first 16 bytes of an instance, copied out by VwGetData and back by VwSetData.
 * -------------------------------------------------------------------------------------------------
 */
typedef struct PstfSaveData {
  int32_t pos;       /* where the next VwStreamRead begins (byte offset) */
  int32_t tagPos;    /* reader position right after the name of the last tag */
  uint16_t flags;    /* bit 0: text output on */
  uint16_t tagTable; /* active tag table in PSTFInit */
  uint32_t fieldNo;  /* field number passed with field marks */
} PstfSaveData;

#define PSTF_SAVE_DATA_SIZE 16
#define PSTF_DATA_SIZE 40
#define PSTF_FLAG_TEXT_OUTPUT 0x0001u

/* ---------------------------------------------------------------------------------------------------
 * PSTFInit: the markup tables, 10,332 bytes of exported data.
 * -------------------------------------------------------------------------------------------------
 */
#define PSTF_TAG_TABLE_SLOTS 40
#define PSTF_TAG_NAME_FIELD 32
#define PSTF_TYPE_TABLE_SLOTS 85
#define PSTF_TYPE_NAME_FIELD 64

#define TAG_KIND_P 1
#define TAG_KIND_BEGIN 2
#define TAG_KIND_END 3

typedef struct PstfTagEntry {
  int32_t kind;
  char name[PSTF_TAG_NAME_FIELD];
  int32_t value;
} PstfTagEntry;

typedef struct PstfTagTable {
  PstfTagEntry entries[PSTF_TAG_TABLE_SLOTS];
  uint16_t entryCount;
  uint16_t reserved;
} PstfTagTable;

typedef struct PstfTypeEntry {
  char name[PSTF_TYPE_NAME_FIELD];
  int32_t leadCode;
  int32_t markCode;
} PstfTypeEntry;

typedef struct PstfTypeTable {
  PstfTypeEntry entries[PSTF_TYPE_TABLE_SLOTS];
  uint16_t entryCount;
  uint16_t reserved;
} PstfTypeTable;

#define PSTF_TAG_TABLE_COUNT 2
#define PSTF_INIT_GAP_SIZE 996

typedef struct PstfInitBlock {
  PstfTagTable tagTables[PSTF_TAG_TABLE_COUNT]; /* offset 0 and 1604 */
  uint8_t gap[PSTF_INIT_GAP_SIZE];              /* offset 3208, zero */
  int32_t one;                                  /* offset 4204, value 1 */
  PstfTypeTable types;                          /* offset 4208 */
} PstfInitBlock;

#define PSTF_INIT_SIZE 10332

/* ---------------------------------------------------------------------------------------------------
 * Identity.
 * -------------------------------------------------------------------------------------------------
 */
typedef struct PstfOverlayId {
  uint16_t formatId;   /* 1301 */
  char formatName[34]; /* "xPST Fields File", NUL padded */
} PstfOverlayId;

#define PSTF_FORMAT_ID 1301
#define PSTF_OVERLAY_ID_SIZE 36

/* VwGetInfo items. */
#define PSTF_INFO_SAVE_DATA_SIZE 1
#define PSTF_INFO_DATA_SIZE 2
#define PSTF_INFO_INIT_SIZE 3
#define PSTF_INFO_FORMAT_ID 7
#define PSTF_INFO_BUILD_DATE 8 /* 12 bytes, "Mmm dd yyyy" and NUL */
#define PSTF_INFO_BUILD_TIME 9 /* 9 bytes, "hh:mm:ss" and NUL */
#define PSTF_INFO_LAST_ITEM 13

/* ---------------------------------------------------------------------------------------------------
 * Exported names.
 * -------------------------------------------------------------------------------------------------
 */
typedef struct PstfProc PstfProc; /* opaque to the host */

/*
 * Every name the filter exports, in one list: X(name, result, (parameters)) for the functions and
 * X(name, type) for the data objects. The declarations below, the `...Fn` pointer types and a
 * host's record of resolved names all expand these lists, so a name cannot part from its type.
 */
/* clang-format off */
#define TQ_PSTF_EXPORTED_FUNCTIONS(X)                                                             \
  X(VwGetRtns, void, (void** table, uint32_t version))                                            \
  X(VwAllocProc, PstfProc*, (void))                                                               \
  X(VwFreeProc, void, (PstfProc* proc))                                                           \
  X(VwLocalUp, void, (void* handle, void** cell, PstfProc* proc))                                 \
  X(VwLocalDown, void, (void* handle, void** cell))                                               \
  X(VwSetUser, void, (uintptr_t user1, uintptr_t user2, PstfProc* proc))                          \
  X(VwSetSoRtn, void, (uint32_t id, SoRoutine routine, PstfProc* proc))                           \
  X(VwGetData, void, (void* saveData, PstfProc* proc))                                            \
  X(VwSetData, void, (const void* saveData, PstfProc* proc))                                      \
  X(VwStreamReadRecord, void, (void))                                                             \
  X(VwDoSpecial, int32_t, (void))                                                                 \
  X(VwGetSectionDataFunc, void, (void))                                                           \
  X(VwSetSectionDataFunc, void, (void))                                                           \
  /* The default output routine: does nothing and answers 0, so a break sent to it lets           \
     reading go on. */                                                                            \
  X(SODummy, int32_t, (void))                                                                     \
  X(VwGetInfo, int32_t, (void* answer, uint32_t item))                                            \
  X(VwStreamOpen, int32_t,                                                                        \
    (HostFile* file, uint32_t fileId, void* ignored, void* openRecord, PstfProc* proc))           \
  X(VwStreamTell, int32_t, (void* ignored, PstfProc* proc))                                       \
  X(VwStreamSeek, int32_t, (void* ignored, PstfProc* proc))                                       \
  X(VwStreamClose, void, (void* ignored, PstfProc* proc))                                         \
  X(VwStreamSection, int32_t, (void* ignored, PstfProc* proc))                                    \
  X(VwStreamRead, int32_t, (void* ignored, PstfProc* proc))
/* clang-format on */

/* PSTFInit is writable data; the filter reads it afresh at every tag. */
#define TQ_PSTF_EXPORTED_OBJECTS(X) \
  X(PSTFInit, PstfInitBlock)        \
  X(VwPstfOverlayId, PstfOverlayId) \
  X(version, const char*)

#define TQ_PSTF_DECLARE_FUNCTION(name, result, parameters) TQ_PSTF_API result name parameters;
#define TQ_PSTF_DECLARE_OBJECT(name, type) TQ_PSTF_API extern type name;
TQ_PSTF_EXPORTED_FUNCTIONS(TQ_PSTF_DECLARE_FUNCTION)
TQ_PSTF_EXPORTED_OBJECTS(TQ_PSTF_DECLARE_OBJECT)
#undef TQ_PSTF_DECLARE_FUNCTION
#undef TQ_PSTF_DECLARE_OBJECT

/* Entry-point signatures as the host calls them through the table: VwStreamOpenFn and so on. */
#define TQ_PSTF_DECLARE_POINTER_TYPE(name, result, parameters) typedef result(*name##Fn) parameters;
TQ_PSTF_EXPORTED_FUNCTIONS(TQ_PSTF_DECLARE_POINTER_TYPE)
#undef TQ_PSTF_DECLARE_POINTER_TYPE

/* Host library routines that the filter imports. */
uintptr_t SYSNativeAlloc(size_t size);
void* SYSNativeLock(uintptr_t handle);
int32_t SYSNativeUnlock(uintptr_t handle);
int32_t SYSNativeFree(uintptr_t handle);
int32_t UTGetGlobalOption(uint32_t option, void* value, uint32_t* size);

/* The sizes and offsets a host relies on. */
#if defined(__cplusplus)
#define TQ_PSTF_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define TQ_PSTF_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
TQ_PSTF_STATIC_ASSERT(sizeof(HostFile) == 9 * sizeof(void*), "HostFile positions 0..8");
TQ_PSTF_STATIC_ASSERT(offsetof(HostFile, Read) == 1 * sizeof(void*), "Read at position 1");
TQ_PSTF_STATIC_ASSERT(offsetof(HostFile, Seek) == 3 * sizeof(void*), "Seek at position 3");
TQ_PSTF_STATIC_ASSERT(offsetof(HostFile, Tell) == 4 * sizeof(void*), "Tell at position 4");
TQ_PSTF_STATIC_ASSERT(offsetof(HostFile, Info) == 5 * sizeof(void*), "Info at position 5");
TQ_PSTF_STATIC_ASSERT(offsetof(HostFile, Seek64) == 7 * sizeof(void*), "Seek64 at position 7");
TQ_PSTF_STATIC_ASSERT(offsetof(HostFile, Tell64) == 8 * sizeof(void*), "Tell64 at position 8");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfOpenRecord, streamCode) == 4, "stream code in bytes 4..7");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfSaveData) == PSTF_SAVE_DATA_SIZE, "save data is 16 bytes");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfSaveData, pos) == 0, "pos");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfSaveData, tagPos) == 4, "tagPos");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfSaveData, flags) == 8, "flags");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfSaveData, tagTable) == 10, "tagTable");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfSaveData, fieldNo) == 12, "fieldNo");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfTagEntry) == 40, "tag entry");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfTagEntry, name) == 4, "tag entry name");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfTagEntry, value) == 36, "tag entry value");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfTagTable) == 1604, "tag table");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfTagTable, entryCount) == 1600, "tag table count");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfTypeEntry) == 72, "type entry");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfTypeEntry, leadCode) == 64, "type entry leadCode");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfTypeEntry, markCode) == 68, "type entry markCode");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfTypeTable) == 6124, "type table");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfTypeTable, entryCount) == 6120, "type table count");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfInitBlock, tagTables) == 0, "tag table 0");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfInitBlock, gap) == 3208, "zero stretch");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfInitBlock, one) == 4204, "the value 1");
TQ_PSTF_STATIC_ASSERT(offsetof(PstfInitBlock, types) == 4208, "type table");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfInitBlock) == PSTF_INIT_SIZE, "PSTFInit is 10,332 bytes");
TQ_PSTF_STATIC_ASSERT(sizeof(PstfOverlayId) == PSTF_OVERLAY_ID_SIZE, "overlay id is 36 bytes");

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TQ_PSTF_H */
