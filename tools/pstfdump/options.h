// The command line of pstfdump, read into a plain value that main acts on. Reading it opens no
// file: the names in lists and under directories are found afterwards (sources.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "exit_status.h"
#include "formats.h"

namespace pstfdump {

// Where documents come from, in the order given.
struct Source {
  enum class Kind {
    File,                 // a FILE argument
    Tree,                 // a FILE argument with -r: the documents under it if it is a directory
    StandardInput,        // -
    List,                 // --files-from LIST: the names in a file
    ListOnStandardInput,  // --files-from -
  };
  Kind kind;
  std::string path;  // empty for the standard input kinds

  bool operator==(const Source&) const = default;
};

struct Options {
  std::vector<Source> sources;
  bool nulSeparated = false;  // -0: the lists' names end with NUL
  std::string filterPath;     // empty: the filter installed beside the tool
  Format format = Format::Text;
  bool formatGiven = false;          // --format was on the command line
  std::optional<uint32_t> bufferKb;  // answered through READ_BUFFER_OPTION when set
  bool chunked = false;              // break answer 1 at every break
  bool noText = false;               // clear the text output flag after open
  bool reads = false;                // json: each read and the host file's calls
  bool check = false;                // only the notes, one per line, and a summary per file
  bool quiet = false;                // no per-file error lines
  unsigned jobs = 1;
  bool version = false;
  bool recursive = false;
  bool followLinks = false;           // -L: -r follows symbolic links
  std::optional<std::string> fields;  // --fields LIST, read against the filter's type table
  bool listFields = false;
  std::string outputDir;             // empty: standard output
  bool force = false;                // replace outputs that exist
  std::optional<bool> emlLineFeeds;  // --line-end: lf (true) or crlf, the default
  bool spreadsheetSafe = false;      // csv: a ' before a cell that would read as a formula
};

// eml, mbox, csv and maildir: each needs a document whole before it writes.
inline bool IsConverting(Format f) {
  return f == Format::Eml || f == Format::Mbox || f == Format::Csv || f == Format::Maildir;
}

struct ParsedCommandLine {
  std::optional<Options> options;  // set when the tool is to run
  bool help = false;               // --help: show it and stop
  std::string usageError;          // otherwise: why the command line is refused
};

// Reads the arguments; prints nothing.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);

// The usage error's lines for standard error.
std::string UsageLines(const std::string& why);

}  // namespace pstfdump
