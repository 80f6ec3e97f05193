// FILE arguments that come from elsewhere: a list of names (--files-from) and the documents under a
// directory (-r).
#pragma once

#include <string>
#include <vector>

namespace pstfdump {

// Appends the names in `source` ("-": standard input), one a line or, with `nulSeparated`, ended by
// NUL bytes as `find -print0` writes them. Empty names are skipped. False with `error` set when the
// list cannot be read.
bool ReadFileList(const std::string& source, bool nulSeparated, std::vector<std::string>* names,
                  std::string* error);

// Appends the .pstf files under `directory`, sorted by path (bytewise), following symbolic links to
// directories but refusing a loop. False with `error` set (one line) for a loop or a directory that
// cannot be read.
bool FindDocuments(const std::string& directory, std::vector<std::string>* names,
                   std::string* error);

}  // namespace pstfdump
