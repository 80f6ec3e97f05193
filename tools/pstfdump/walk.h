// The documents under a directory (-r), found as find finds files by default: symbolic links
// below the directory are not followed unless asked, and only regular files are taken.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tq/host/stream_file.h"

namespace pstfdump {

struct WalkOptions {
  bool followLinks = false;  // -L: a link is what it points to; each directory is walked once
};

// Appends the regular files under `directory` whose names end in .pstf, in any case, sorted by
// path (bytewise). The directory itself is followed if it is a link: the user named it. Entries a
// reader would have expected to be taken and are not (a .pstf that is no regular file, a link
// not followed to a directory or a .pstf) add a line each to `passedOver`, without "pstfdump: "
// and the line end. False with `error` set (one line) for a directory that cannot be read, or,
// with followLinks, a link that leads back to a directory above it.
bool FindDocuments(const std::string& directory, const WalkOptions& options,
                   std::vector<std::string>* names, std::vector<std::string>* passedOver,
                   std::string* error);

// Opens a file a walk found, as a walk found it: a regular file, and (without followLinks) not
// through a link put in its place since. Null with `error` set otherwise.
std::unique_ptr<tq::host::StreamFile> OpenFound(const std::string& path, const WalkOptions& options,
                                                std::string* error);

}  // namespace pstfdump
