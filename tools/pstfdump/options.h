// The command line of pstfdump.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pstfdump {

enum class Format { Text, Json, Jsonl, Events, Eml, Mbox, Csv, Maildir };

struct Options {
  std::vector<std::string> files;  // in the order given; "-" is standard input
  std::vector<std::string> roots;  // per file: the directory -r found it under, or empty
  std::string filterPath;          // empty: the filter installed beside the tool
  Format format = Format::Text;
  std::optional<uint32_t> bufferKb;  // answered through READ_BUFFER_OPTION when set
  bool chunked = false;              // break answer 1 at every break
  bool noText = false;               // clear the text output flag after open
  bool reads = false;                // json: each read and the host file's calls
  bool check = false;                // only the notes, one per line, and a summary per file
  bool quiet = false;                // no per-file error lines
  unsigned jobs = 1;
  bool version = false;
  std::optional<std::string> fields;  // --fields LIST, read against the filter's type table
  bool listFields = false;
  std::string outputDir;      // empty: standard output
  bool force = false;         // replace outputs that exist
  bool emlLineFeeds = false;  // --line-end lf: eml with line feeds, not CR LF
};

// eml, mbox, csv and maildir: each needs a document whole before it writes.
inline bool IsConverting(Format f) {
  return f == Format::Eml || f == Format::Mbox || f == Format::Csv || f == Format::Maildir;
}

struct ParsedCommandLine {
  std::optional<Options> options;  // set when the tool is to run
  int exitCode = 0;                // otherwise: 0 after --help, 1 or 2 after an error
};

// Exit statuses, as --help states them.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNotes = 3;

// Parses the arguments, reads --files-from lists and walks -r directories; prints help to standard
// output, errors to standard error.
ParsedCommandLine ParseCommandLine(int argc, char** argv);

}  // namespace pstfdump
