// The command line of pstfdump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pstfdump {

enum class Format { Text, Json, Jsonl, Events, Eml, Mbox, Csv };

struct Options {
  std::vector<std::string> files;  // "-" is standard input
  std::string filterPath;          // empty: the filter installed beside the tool
  Format format = Format::Text;
  std::optional<uint32_t> bufferKb;  // answered through READ_BUFFER_OPTION when set
  bool chunked = false;              // break answer 1 at every break
  bool noText = false;               // clear the text output flag after open
  unsigned jobs = 1;
  bool version = false;
  std::optional<std::string> fields;  // --fields LIST, read against the filter's type table
  bool listFields = false;
  std::string outputDir;  // empty: standard output
  bool force = false;     // replace outputs that exist
};

struct ParsedCommandLine {
  std::optional<Options> options;  // set when the tool is to run
  int exitCode = 0;                // otherwise: 0 after --help, 2 after a usage error
};

// Parses the arguments; prints help to standard output, usage errors to standard error.
ParsedCommandLine ParseCommandLine(int argc, char** argv);

}  // namespace pstfdump
