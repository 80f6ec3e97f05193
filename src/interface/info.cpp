// Information queries and the identity data the host finds by name.
#include <cstring>

#include "interface/proc.h"

extern "C" {

PstfOverlayId VwPstfOverlayId = {PSTF_FORMAT_ID, "xPST Fields File"};

}  // extern "C"

namespace {

// The marker is preceded by a NUL that `version` points at, so read as a string it is empty.
constexpr char kVersionBlock[] = "\0QLT_VER=8.5.4.7.1808200001";
static_assert(sizeof kVersionBlock == 28, "NUL, 26-character marker, NUL");

// The compiler takes these from SOURCE_DATE_EPOCH when it is set, which keeps builds reproducible.
constexpr char kBuildDate[] = __DATE__;
constexpr char kBuildTime[] = __TIME__;
static_assert(sizeof kBuildDate == 12, "Mmm dd yyyy and NUL");
static_assert(sizeof kBuildTime == 9, "hh:mm:ss and NUL");

void Put16(void* area, uint16_t v) { std::memcpy(area, &v, sizeof v); }
void Put32(void* area, uint32_t v) { std::memcpy(area, &v, sizeof v); }

}  // namespace

extern "C" {

const char* version = kVersionBlock;

int32_t VwGetInfo(void* area, uint32_t itemArg) {
  const uint16_t item = static_cast<uint16_t>(itemArg);
  // Without an area there is nowhere to put the answer, so no item is answered.
  if (area == nullptr) return 0;
  switch (item) {
    case PSTF_INFO_SAVE_DATA_SIZE: Put16(area, sizeof(PstfSaveData)); return 1;
    case PSTF_INFO_DATA_SIZE: Put16(area, sizeof(PstfData)); return 1;
    case PSTF_INFO_INIT_SIZE: Put16(area, sizeof(PstfInitBlock)); return 1;
    case 4: Put16(area, 400); return 1;
    case 5: Put16(area, 440); return 1;
    case 6: Put16(area, 1); return 1;
    case PSTF_INFO_FORMAT_ID: Put16(area, VwPstfOverlayId.formatId); return 1;
    case PSTF_INFO_BUILD_DATE: std::memcpy(area, kBuildDate, sizeof kBuildDate); return 1;
    case PSTF_INFO_BUILD_TIME: std::memcpy(area, kBuildTime, sizeof kBuildTime); return 1;
    case 10: Put16(area, 0); return 1;
    case 11: Put16(area, 0); return 1;
    case 12: Put32(area, 0x12345678u); return 1;
    case 13: Put32(area, 0); return 1;
    default: return 0;
  }
}

}  // extern "C"
