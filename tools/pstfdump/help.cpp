/*
 * Builds the --help text from top to bottom: a fixed head, the options, the formats, fixed notes
 * with examples, and the exit statuses. Rows of the three tables become a label followed by a
 * paragraph that HelpParagraph wraps to the same width, with later lines indented to where the
 * paragraph began. Only the options' help passes through Expand first, so the {placeholders}
 * belong in that table alone.
 */
#include "help.h"

#include "doc_markup.h"
#include "exit_status.h"
#include "formats.h"
#include "option_table.h"

namespace pstfdump {

namespace {

constexpr size_t kWidth = 80;
constexpr size_t kHelpColumn = 24;  // where an option's help begins
constexpr size_t kFormatColumn = 10;

constexpr const char* kHead = R"(Usage: pstfdump [OPTIONS] FILE...
Shows what the xPST Fields File filter makes of each FILE (- reads standard input).
)";

// This text skips HelpParagraph: its lines are broken by hand to fit the width, and markup in it
// would show as typed. The line feed it opens with leaves a blank line after the formats.
constexpr const char* kNotes = R"(
--fields takes the type names --list-fields prints and "body"; it chooses what
text, json, jsonl, eml, mbox and csv show.

Notes tell what the filter passed over without a call: a field type it does
not know, an end_tag with no field open, a field left open or begun inside
another, bytes that gave no character (invalid or four-byte UTF-8, a & that is
no entity, a byte-order mark), a file whose size changed while it was read. At
most 100 are shown per file; the rest are counted.

Examples:
  pstfdump examples/short.pstf
  pstfdump --format json examples/quarterly-review.pstf
  pstfdump --format jsonl examples/*.pstf
  pstfdump --check -r examples
  pstfdump --format events --chunked examples/short.pstf
  pstfdump --no-text --buffer-kb 1 message.pstf
  cat message.pstf | pstfdump -
  find mail -name '*.pstf' -print0 | pstfdump -0 --files-from - --check
  pstfdump --jobs 8 --format jsonl mail/*.pstf > all.jsonl
  pstfdump --format mbox mail/*.pstf > all.mbox
  pstfdump --format eml --force -o out mail/*.pstf
  pstfdump --format csv --fields MAIL_FROM,MAIL_SUBJECT,body mail/*.pstf
)";

// "  -f, --format FORMAT" and the like, padded to the help's column (or ending the line when it
// reaches it).
std::string OptionLabel(const OptionRow& o) {
  std::string label = "  ";
  // Two spaces stand in for a missing short name, and two more for the comma below, so that long
  // names line up in one column.
  label += o.shortName != 0 ? std::string("-") + o.shortName : "  ";
  if (o.longName != nullptr)
    label += std::string(o.shortName != 0 ? ", " : "  ") + "--" + o.longName;
  if (o.valueName != nullptr) label += std::string(" ") + o.valueName;
  // At least one space must part the label from the help. "  -f, --format FORMAT" has 21
  // characters and gets 3 spaces; a label of 23 still fits with one, and one of 24 puts the help
  // on the next line, at the same column.
  if (label.size() + 1 > kHelpColumn) return label + "\n" + std::string(kHelpColumn, ' ');
  return label + std::string(kHelpColumn - label.size(), ' ');
}

}  // namespace

std::string HelpText() {
  std::string out = kHead;
  out += "\nOptions:\n";
  for (const OptionRow& o : OptionTable()) {
    out += OptionLabel(o);
    out += HelpParagraph(Expand(o.help, o), kHelpColumn, kHelpColumn, kWidth);
    out += '\n';
  }
  out += "\nFormats:\n";
  for (const FormatRow& f : FormatTable()) {
    std::string label = std::string("  ") + f.name;
    // This pads, but would also cut a longer label: with two spaces in front, a name of up to 7
    // letters, such as "maildir", keeps a space before its summary.
    label.resize(kFormatColumn, ' ');
    out += label + HelpParagraph(f.summary, kFormatColumn, kFormatColumn, kWidth);
    out += '\n';
  }
  out += kNotes;
  out += "\nExit status:\n";
  for (const ExitStatusRow& e : ExitStatusTable()) {
    // The label is 5 columns wide for a one-digit code, and its own size serves as the indent, so
    // a longer code would still line up.
    const std::string label = "  " + std::to_string(e.code) + "  ";
    out += label + HelpParagraph(e.meaning, label.size(), label.size(), kWidth);
    out += '\n';
  }
  return out;
}

}  // namespace pstfdump
