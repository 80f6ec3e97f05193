/* The public header as a C host sees it: it compiles as strict C11, and its constants, types and
 * prototypes agree with one another. */
#include <stddef.h>

#include "tq_pstf.h"

#define SAME_TYPE(expr, type) _Generic((expr), type : 1, default : 0)

/* Each prototype has the type that the host's table casts it to. */
_Static_assert(SAME_TYPE(&VwGetRtns, VwGetRtnsFn), "VwGetRtns");
_Static_assert(SAME_TYPE(&VwAllocProc, VwAllocProcFn), "VwAllocProc");
_Static_assert(SAME_TYPE(&VwFreeProc, VwFreeProcFn), "VwFreeProc");
_Static_assert(SAME_TYPE(&VwLocalUp, VwLocalUpFn), "VwLocalUp");
_Static_assert(SAME_TYPE(&VwLocalDown, VwLocalDownFn), "VwLocalDown");
_Static_assert(SAME_TYPE(&VwSetUser, VwSetUserFn), "VwSetUser");
_Static_assert(SAME_TYPE(&VwSetSoRtn, VwSetSoRtnFn), "VwSetSoRtn");
_Static_assert(SAME_TYPE(&VwGetData, VwGetDataFn), "VwGetData");
_Static_assert(SAME_TYPE(&VwSetData, VwSetDataFn), "VwSetData");
_Static_assert(SAME_TYPE(&VwGetInfo, VwGetInfoFn), "VwGetInfo");
_Static_assert(SAME_TYPE(&VwStreamOpen, VwStreamOpenFn), "VwStreamOpen");
_Static_assert(SAME_TYPE(&VwStreamTell, VwStreamTellFn), "VwStreamTell");
_Static_assert(SAME_TYPE(&VwStreamSeek, VwStreamSeekFn), "VwStreamSeek");
_Static_assert(SAME_TYPE(&VwStreamClose, VwStreamCloseFn), "VwStreamClose");
_Static_assert(SAME_TYPE(&VwStreamSection, VwStreamSectionFn), "VwStreamSection");
_Static_assert(SAME_TYPE(&VwStreamRead, VwStreamReadFn), "VwStreamRead");

/* Constants with the values and signedness the binary interface gives them. */
_Static_assert(SO_CHAR == 1 && SO_LEADMARK == 2 && SO_BREAK == 5 && SO_SECTIONSTART == 18 &&
                   SO_FIELDBEGIN == 49 && SO_FIELDEND == 50 && SO_READSTART == 88 &&
                   SO_STREAMCODE == 90 && SO_LEADCODE == 97,
               "output routine ids");
_Static_assert(SO_ROUTINE_SLOT_COUNT == SO_ROUTINE_ID_MAX - 2, "ids 119 and 120 own no slot");
_Static_assert(BREAK_PARA == 1 && BREAK_END == 2 && FIELD_MARK_KIND == 0x290004, "break kinds");
_Static_assert(STREAM_CODE == 0x14b00000u && (STREAM_CODE - STREAM_CODE - 1) > 0,
               "STREAM_CODE is unsigned");
_Static_assert((unsigned short)-1 == PSTF_BREAK_AS_END, "0xFFFF is -1 as 16 bits");
_Static_assert(PSTF_ENTRY_DO_SPECIAL == 18 && PSTF_ENTRY_STREAM_READ_RECORD == 17 &&
                   PSTF_ENTRY_TABLE_SIZE == 36,
               "entry table");
_Static_assert(READ_BUFFER_OPTION == 112 && DEFAULT_READ_BUFFER == 2048 &&
                   FILE_INFO_64BIT_ITEM == 24,
               "reader configuration");

/* Layouts as C lays them out. */
_Static_assert(sizeof(PstfOpenRecord) == 8, "open record");
_Static_assert(sizeof(PstfSaveData) == PSTF_SAVE_DATA_SIZE && PSTF_DATA_SIZE == 40, "save data");
_Static_assert(sizeof(PstfInitBlock) == PSTF_INIT_SIZE, "PSTFInit");
_Static_assert(offsetof(PstfInitBlock, types.entryCount) == 10328, "type count in PSTFInit");
_Static_assert(sizeof(PstfOverlayId) == PSTF_OVERLAY_ID_SIZE &&
                   offsetof(PstfOverlayId, formatName) == 2,
               "overlay id");

/* A C host fills a HostFile by position with designated initializers. */
static int32_t HostTell(HostFile* f, uint32_t* at) {
  (void)f;
  *at = 0;
  return 0;
}
const HostFile kCHostFile = {.Tell = HostTell, .Seek64 = NULL, .Tell64 = NULL};
