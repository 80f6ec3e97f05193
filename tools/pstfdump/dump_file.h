// One FILE argument through the host's whole sequence and the chosen format.
#pragma once

#include <string>

#include "render.h"
#include "runner.h"

namespace pstfdump {

// Opens `name`, reads it with a fresh instance of the context's filter and renders it. A file that
// cannot be had gives an error line naming it and the reason.
FileResult DumpFile(const std::string& name, const RenderContext& context);

}  // namespace pstfdump
