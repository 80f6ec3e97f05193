// The tool's output formats.
#pragma once

#include <string_view>

namespace pstfdump {

enum class Format { Text, Json, Jsonl, Events, Eml, Mbox, Csv };

// The extension of an output file of the format, with its dot.
std::string_view OutputExtension(Format format);

}  // namespace pstfdump
