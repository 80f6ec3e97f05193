// Every option of the tool, once: its names, its value, its help line and its paragraph in the
// manual page. The parser, --help, the manual page, the bash completion and the README's table are
// all made from this table (pstfdump_docs writes the parts that are committed and checks them).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace pstfdump {

enum class OptionId {
  Format,
  Fields,
  ListFields,
  OutputDir,
  Force,
  SpreadsheetSafe,
  Check,
  LineEnd,
  Reads,
  Chunked,
  NoText,
  BufferKb,
  Jobs,
  FilesFrom,
  NulSeparated,
  Recursive,
  FollowLinks,
  Quiet,
  Filter,
  Version,
  Help,
};

// What an option's value is, for the parser's check and for what the completion offers.
enum class ValueKind {
  None,       // a flag
  Format,     // one of the formats' names
  FieldList,  // field type names and body, separated by commas
  Number,     // a whole number from `low` to `high`
  Directory,
  Library,  // a shared library
  File,     // a file, or - for standard input
  LineEnd,  // lf or crlf
};

struct OptionRow {
  OptionId id;
  const char* longName;  // without the dashes; null for a short option alone
  char shortName;        // 0: none
  ValueKind value;
  const char* valueName;  // how help and manual page name the value; null for a flag
  uint64_t low, high;     // ValueKind::Number: the range taken
  // Both in the markup of doc_markup.h, with {formats}, {extensions} and {range} standing for
  // the formats' names, their extensions and the number range.
  const char* help;    // --help's line (wrapped there) and the README's cell
  const char* manual;  // the manual page's paragraph
};

// In the order --help and the manual page list them.
std::span<const OptionRow> OptionTable();

const OptionRow* FindLongOption(std::string_view name);
const OptionRow* FindShortOption(char name);

}  // namespace pstfdump
