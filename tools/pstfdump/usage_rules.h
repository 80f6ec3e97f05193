// Command lines that parse but ask for nothing, or for two things at once: an option that would do
// nothing, or one that another undoes. Each is refused with a sentence saying why, so that no
// option is quietly ignored. The rules are rows of a table (usage_rules.cpp): relaxing one, when
// an option comes to mean something where it meant nothing, is taking away its row.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace pstfdump {

// Why `options` are refused, or empty. Needs only the command line.
std::string UselessOrClashing(const Options& options);

// The same for what depends on the files the sources gave (`files`, "-" for standard input).
std::string UselessForFiles(const Options& options, const std::vector<std::string>& files);

}  // namespace pstfdump
