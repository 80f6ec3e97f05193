// The parts of committed files that are made from the tool's tables of options, formats and exit
// statuses: the manual page's options and exit statuses, the bash completion, the README's tables.
#pragma once

#include <span>
#include <string>

namespace pstfdump {

struct GeneratedPart {
  const char* path;   // below the source tree
  const char* begin;  // the line after which the part begins; null: the part is the whole file
  const char* end;    // the line that ends it
  std::string (*make)();
};

std::span<const GeneratedPart> GeneratedParts();

std::string ManOptions();
std::string ManExitStatus();
std::string BashCompletion();
std::string ReadmeTables();

}  // namespace pstfdump
