// The documents the sources of a command line stand for: FILE arguments as they are, the names in
// --files-from lists, the .pstf files under -r directories (walk.h). Run after parsing, before
// anything is read.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace pstfdump {

struct Inputs {
  std::vector<std::string> files;  // in the order of the sources; "-" is standard input
  std::vector<std::string> roots;  // per file: the directory -r found it under, or empty
  // What the walks passed over that a reader would have expected them to take: one line each,
  // without the tool's name.
  std::vector<std::string> passedOver;
};

// False with `error` set (one line, without the tool's name) when a list cannot be read or a
// directory cannot be walked.
bool CollectInputs(const Options& options, Inputs* inputs, std::string* error);

}  // namespace pstfdump
