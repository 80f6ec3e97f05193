// What --version shows: the tool's version and the loaded filter's identity.
#pragma once

#include <string>

#include "tq/host/filter.h"

namespace pstfdump {

// Lines naming the tool's version, the filter's path, its version marker (the bytes after the NUL
// that `version` points at), its build date and time and its format id and name (VwGetInfo and
// VwPstfOverlayId).
std::string VersionReport(const tq::host::Filter& filter);

}  // namespace pstfdump
