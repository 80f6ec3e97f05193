// FILE arguments that come from a list of names (--files-from); the documents under a directory
// (-r) are walk.h's.
#pragma once

#include <string>
#include <vector>

namespace pstfdump {

// Appends the names in `source` ("-": standard input), one a line or, with `nulSeparated`, ended by
// NUL bytes as `find -print0` writes them. Empty names are skipped. False with `error` set when the
// list cannot be read.
bool ReadFileList(const std::string& source, bool nulSeparated, std::vector<std::string>* names,
                  std::string* error);

}  // namespace pstfdump
