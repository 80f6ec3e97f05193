// The tool's output formats: each one's name on the command line, the extension of its output
// files and what it shows, in one table that the parser, --help, the completion and the README
// read.
#pragma once

#include <span>
#include <string_view>

namespace pstfdump {

enum class Format { Text, Json, Jsonl, Events, Eml, Mbox, Csv, Maildir };

struct FormatRow {
  Format format;
  const char* name;
  const char* extension;  // of an output file, with its dot
  const char* summary;    // what it shows, in the markup of doc_markup.h
};

// In the order --help lists them; the first is the default.
std::span<const FormatRow> FormatTable();

const FormatRow* FindFormat(std::string_view name);
const FormatRow& FormatOf(Format format);
inline std::string_view OutputExtension(Format format) { return FormatOf(format).extension; }

}  // namespace pstfdump
