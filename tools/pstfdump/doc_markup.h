// The markup of the tool's tables of options, formats and exit statuses, and how it reads in each
// place it is shown. `literal` is a name, value or command as typed (bold in the manual page, code
// in the README); *NAME* is a variable part (italic, emphasis); the rest is plain text. --help
// shows both as they are typed, without the marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "option_table.h"

namespace pstfdump {

enum class Medium {
  Plain,
  PlainUnbroken,  // as Plain, the spaces of literals kept from line breaks (for HelpParagraph)
  Roff,
  Markdown,
};

std::string Render(std::string_view marked, Medium medium);

// `text` with {formats} (the formats' names, the default first), {extensions} (their output
// files' extensions) and {range} (`option`'s numbers, "LOW to HIGH") filled in, still marked.
std::string Expand(std::string_view text, const OptionRow& option);

// The formats' names as a sentence lists them ("text, json, ... or csv"), unmarked.
std::string FormatNames();

// Marked `text` as --help shows it, broken at spaces into lines of at most `width` columns, never
// inside a literal; every line but the first begins with `indent` spaces, and the first is taken to
// begin at column `column`. No line end at the end.
std::string HelpParagraph(std::string_view marked, size_t column, size_t indent, size_t width);

}  // namespace pstfdump
