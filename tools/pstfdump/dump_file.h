// One FILE argument through the host's whole sequence and the chosen format.
#pragma once

#include <string>

#include "progress.h"
#include "render.h"
#include "runner.h"

namespace pstfdump {

// Opens `name`, reads it with a fresh instance of the context's filter and writes it to `out` as
// it is read. A file that cannot be had, or whose reading fails, gives an error line naming it and
// the reason. `index` places the file on the progress line.
FileResult DumpFile(const std::string& name, size_t index, const RenderContext& context,
                    Writer& out, ProgressLine& progress);

}  // namespace pstfdump
