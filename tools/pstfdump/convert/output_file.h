// -o DIR: one output file per input document, written whole or not at all.
#pragma once

#include <string>
#include <string_view>

#include "../options.h"

namespace pstfdump {

// The extension of an output file of the format, with its dot.
std::string_view OutputExtension(Format format);

// Where the output for the input `name` goes under `dir`: the input's name with `.pstf`
// replaced by (or, for another name, followed by) the extension; "-" is "stdin". With `root`
// (the directory -r found the input under), the input's path below it is kept; otherwise the
// last component alone. Empty, with `error` set, when the path below the root cannot be kept
// safely (it would climb out of `dir`).
std::string OutputPath(const std::string& name, const std::string& root, const std::string& dir,
                       std::string_view extension, std::string* error);

// Writes `bytes` to `path` through a temporary file in the same directory, so that the name
// appears only with the whole output behind it; directories on the way are made. An existing
// file is kept, and an error returned, unless `replace`. On any failure nothing is left
// behind. Returns the error, or empty.
std::string WriteOutputFile(const std::string& path, std::string_view bytes, bool replace);

}  // namespace pstfdump
