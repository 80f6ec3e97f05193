/*
 * Builds the report line by line from what the filter answers through VwGetInfo and from data it
 * exports directly. Strings from the exports go through Text, which bounds the read and yields
 * valid UTF-8. An unanswered question becomes a placeholder, so the report still comes out.
 */
#include "version_info.h"

#include <cstring>

#include "shown.h"

namespace pstfdump {

namespace {

// A NUL-terminated text of at most `limit` bytes at `p`, as valid UTF-8.
std::string Text(const char* p, size_t limit) { return ShownName({p, strnlen(p, limit)}); }

std::string InfoText(const tq::host::FilterExports& f, uint32_t item, size_t size) {
  // `size` must stay within these 32 bytes, as Text may read that far.
  char answer[32] = {};
  if (f.VwGetInfo(answer, item) != 1) return "(not answered)";
  return Text(answer, size);
}

}  // namespace

std::string VersionReport(const tq::host::Filter& filter) {
  const tq::host::FilterExports& f = filter.exports();
  std::string out = "pstfdump " PSTFDUMP_VERSION "\n";
  out += "filter: " + ShownName(filter.path()) + "\n";

  // `version` points at a NUL; the marker follows it.
  const char* at = *f.version;
  // "\0abc" and "abc" both give "abc".
  const std::string marker = at == nullptr ? "(none)" : Text(*at == '\0' ? at + 1 : at, 64);
  out += "version marker: " + marker + "\n";
  out += "built: " + InfoText(f, PSTF_INFO_BUILD_DATE, 12) + " " +
         InfoText(f, PSTF_INFO_BUILD_TIME, 9) + "\n";

  uint16_t formatId = 0;
  const bool answered = f.VwGetInfo(&formatId, PSTF_INFO_FORMAT_ID) == 1;
  const PstfOverlayId& overlay = *f.VwPstfOverlayId;
  out += "format: " + (answered ? std::to_string(formatId) : std::string("(not answered)")) + " " +
         Text(overlay.formatName, sizeof overlay.formatName) + "\n";
  // Ids 7 and 7 add no line; 7 and 8 do.
  if (!answered || formatId != overlay.formatId) {
    out += "overlay format id: " + std::to_string(overlay.formatId) + "\n";
  }
  return out;
}

}  // namespace pstfdump
