// The tool's exit statuses, with what each means, for --help and the manual page.
#pragma once

#include <span>

namespace pstfdump {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotes = 3;

struct ExitStatusRow {
  int code;
  const char* meaning;  // in the markup of doc_markup.h
};

std::span<const ExitStatusRow> ExitStatusTable();

}  // namespace pstfdump
