/*
 * Keeps the tool's options in one constant array and checks its shape while compiling, so that the
 * code using it can rely on that shape at run time. OptionTable gives the rows in order to code
 * that makes text from them; the two Find functions look up a single row for the parser, which
 * then acts on its id. The data is static and never changes, so spans and row pointers from here
 * stay valid for the whole run. A new option needs an id in OptionId, a row at the same place here
 * and a case in Parser::Apply.
 */
#include "option_table.h"

#include <iterator>

namespace pstfdump {

namespace {

using V = ValueKind;

// A row's place must equal the number of its id. The two numbers are the lowest and highest value
// of a Number option and are 0 in other rows. They also guard the casts in Parser::Apply:
// UINT32_MAX keeps `--buffer-kb` within 32 bits, and 1 to 1024 keeps `--jobs` from being zero or
// too large for unsigned. A missing long name is null and a missing short one 0, never an empty
// string. Neighbouring literals are joined as they stand, so a piece that runs on into the next
// needs its own space at the end.
constexpr OptionRow kOptions[] = {
    {OptionId::Format, "format", 'f', V::Format, "FORMAT", 0, 0, "{formats}",
     "The output format: {formats}; see `FORMATS` below."},
    {OptionId::Fields, "fields", 0, V::FieldList, "LIST", 0, 0,
     "only these field types, and the text outside fields only if *LIST* holds `body`; names "
     "separated by commas",
     "Show only the field types named in *LIST*, separated by commas, and the document's text "
     "outside fields only when the list holds the name `body`. A type name that ends with a space "
     "may be given without it. Applies to text, json, jsonl, eml, mbox, maildir and csv; in csv "
     "the list also gives the columns and their order, and may name the columns `date`, "
     "`message_id`, `in_reply_to` and `references`."},
    {OptionId::ListFields, "list-fields", 0, V::None, nullptr, 0, 0,
     "list the field types with their codes, then stop",
     "Print every field type of the loaded filter's type table, one a line: its name, a tab, its "
     "lead code, a tab, its mark code (in hexadecimal); then stop."},
    {OptionId::OutputDir, "output-dir", 'o', V::Directory, "DIR", 0, 0,
     "one output file per *FILE* in *DIR*, named after it, instead of standard output; with `-r` "
     "the path below the directory kept; with `--format maildir`, *DIR* is the Maildir",
     "Write one output file per input document into *DIR* (made when missing) instead of "
     "standard output. Each is named after its input, with `.pstf` replaced by the format's "
     "extension ({extensions}); standard input gives `stdin`. With `-r`, the input's path below "
     "the directory it was found in is kept below *DIR*; otherwise the input's last name "
     "component alone is used. An output is written to a file with no name and linked into "
     "place when complete, so it is never seen half-written and no signal leaves a part of it "
     "behind; one whose document fails, or whose input changed size while it was read, is not "
     "made. Every output stays beneath *DIR*: the directories below it are opened one at a time "
     "without following a symbolic link, and one found there is refused. With "
     "`--format maildir`, *DIR* is a Maildir (`cur`, `new` and `tmp` are made in it): each "
     "message is written in `tmp` under a name of its own and moved to `new` once whole."},
    {OptionId::Force, "force", 0, V::None, nullptr, 0, 0,
     "with `-o`, replace output files that exist",
     "With `-o`, replace output files that exist; without it an existing file is kept and its "
     "input counts as failed. Two inputs of one run that would give the same output are never "
     "written over each other."},
    {OptionId::SpreadsheetSafe, "spreadsheet-safe", 0, V::None, nullptr, 0, 0,
     "csv: a `'` before each cell that begins with `=`, `+`, `-`, `@` or a control character, "
     "so that no spreadsheet takes it for a formula",
     "With `--format csv`, put a `'` before every cell that begins with `=`, `+`, `-`, `@` or a "
     "control character, so that a spreadsheet does not take the cell for a formula. Without it "
     "every cell holds its text exactly, escape sequences included: a table shown on a terminal "
     "should go through a viewer that shows control characters."},
    {OptionId::Check, "check", 0, V::None, nullptr, 0, 0,
     "only the notes, one a line as *FILE*:*OFFSET*: message, and a summary line per file; exit "
     "status 3 when any file has one; with `--format` eml, mbox, maildir or csv, also what that "
     "conversion could not carry as the fields write it",
     "Print only the notes on what the filter passed over without a call, one a line as "
     "*FILE*`:`*OFFSET*`:` *message*, and a summary line per file; exit with status 3 when any "
     "file has a note. With `--format` eml, mbox, maildir or csv, also the conversion notes of "
     "that format: each field whose text its header or cell could not carry as written. The "
     "streaming formats have no notes of their own, so `--check` takes no other `--format`."},
    {OptionId::LineEnd, "line-end", 0, V::LineEnd, "lf|crlf", 0, 0,
     "eml: the line ends of the message (default crlf)",
     "With eml, the line ends of each message: `crlf` (the default, as mail is sent) or `lf` (as "
     "mail stores on disk keep it). mbox and maildir always use line feeds."},
    {OptionId::Reads, "reads", 0, V::None, nullptr, 0, 0,
     "json, jsonl: add each VwStreamRead and the host file's Reads",
     "With json and jsonl, add each read of the filter with its result and the position saved "
     "after it, and what was asked of the host file."},
    {OptionId::Chunked, "chunked", 0, V::None, nullptr, 0, 0,
     "answer 1 at every break, so that each VwStreamRead reads one paragraph",
     "Answer 1 at every break, so that each read of the filter ends after one paragraph; the "
     "text format shows each read with the position saved after it."},
    {OptionId::NoText, "no-text", 0, V::None, nullptr, 0, 0,
     "clear the text output flag, to see the tags' breaks and field marks alone",
     "Clear the filter's text output flag after opening, to see the breaks and field marks of "
     "the tags alone."},
    {OptionId::BufferKb, "buffer-kb", 0, V::Number, "N", 0, UINT32_MAX,
     "read-buffer size in kilobytes, answered through READ_BUFFER_OPTION",
     "The read-buffer size in kilobytes ({range}) that the host answers when the filter asks "
     "for it."},
    {OptionId::Jobs, "jobs", 'j', V::Number, "N", 1, 1024,
     "files read in parallel, {range} (output stays in order)",
     "Read up to *N* files in parallel ({range}), fewer where the limit on open files would not "
     "hold them (the soft limit is first raised to the hard one); output stays in the order of "
     "the arguments."},
    {OptionId::FilesFrom, "files-from", 0, V::File, "LIST", 0, 0,
     "read the names in *LIST* (`-` for standard input), one a line",
     "Read the names of further files from *LIST* (`-` for standard input), one a line."},
    {OptionId::NulSeparated, nullptr, '0', V::None, nullptr, 0, 0,
     "names in the `--files-from` list end with NUL, as `find -print0` writes them",
     "The names in the `--files-from` list end with a NUL byte, as `find -print0` writes them."},
    {OptionId::Recursive, "recursive", 'r', V::None, nullptr, 0, 0,
     "a *FILE* that is a directory stands for the regular files under it named `.pstf` (in any "
     "case), sorted; symbolic links are not followed, and other entries named `.pstf` are named "
     "on standard error",
     "A *FILE* that is a directory stands for the regular files under it whose names end in "
     "`.pstf` (in any case), sorted by path, as `find` finds them by default: symbolic links "
     "below the directory are not followed, and an entry named `.pstf` that is no regular file "
     "(a named pipe, a device, a link) or a link to a directory is named in one line on standard "
     "error and passed over."},
    {OptionId::FollowLinks, "follow-links", 'L', V::None, nullptr, 0, 0,
     "with `-r`, follow symbolic links, each directory walked once; a link back to a directory "
     "above is refused",
     "With `-r`, follow symbolic links, walking each directory once however many links lead to "
     "it; a link back to a directory above it is refused."},
    {OptionId::Quiet, "quiet", 'q', V::None, nullptr, 0, 0,
     "no error line per file that cannot be read (the exit status still tells), and no "
     "conversion notes",
     "No error line for each file that cannot be read, and no conversion notes on standard "
     "error; the exit status still tells."},
    {OptionId::Filter, "filter", 0, V::Library, "PATH", 0, 0,
     "the filter library to load (default: the one installed beside pstfdump)",
     "The filter library to load instead of the one installed beside `pstfdump`."},
    {OptionId::Version, "version", 'V', V::None, nullptr, 0, 0,
     "the tool's version and the loaded filter's identity",
     "Show the tool's version and the loaded filter's identity."},
    {OptionId::Help, "help", 'h', V::None, nullptr, 0, 0, "this help",
     "Show the options, the formats and examples."},
};

// One row per id, no name taken twice: checked when the table is compiled.
constexpr bool EveryIdOnceAndNamesApart() {
  // Help is the last id, so its number plus one is the count of ids: 20 + 1 = 21 rows. It must
  // stay last, because an id placed after it would not be counted, and its missing row would go
  // unnoticed.
  if (std::size(kOptions) != static_cast<size_t>(OptionId::Help) + 1) return false;
  for (size_t i = 0; i < std::size(kOptions); ++i) {
    // With the count right, a row at the place of its own id means that no id is missing or
    // repeated. Fields is 1 and must be the second row; swapping it with ListFields fails at i =
    // 1.
    if (static_cast<size_t>(kOptions[i].id) != i) return false;
    // Comparing with the earlier rows alone meets each pair once and never sets a row against
    // itself.
    for (size_t j = 0; j < i; ++j) {
      const OptionRow &a = kOptions[i], &b = kOptions[j];
      // Zero means no short name and may stand in many rows, so it is no clash. Case counts: `-v`
      // could be added beside `-V`. A name taken twice would leave the later row out of reach,
      // since the lookups stop at the first match.
      if (a.shortName != 0 && a.shortName == b.shortName) return false;
      // Both pointers are tested before the comparison, since a string_view must not be made from
      // null. The string_view is what makes `==` compare characters; between two plain pointers it
      // would compare addresses.
      if (a.longName != nullptr && b.longName != nullptr &&
          std::string_view(a.longName) == b.longName) {
        return false;
      }
    }
    // The two columns must agree because different code reads them: the parser looks at valueName
    // to decide whether an argument follows, the completion at the kind to decide what to offer. A
    // File row with a null name would be a flag to the one and take a file to the other.
    if ((kOptions[i].value == ValueKind::None) != (kOptions[i].valueName == nullptr)) return false;
  }
  return true;
}
// Any false above stops the build here, be it a name taken twice or a value name that does not
// agree with its kind, not just ids out of order.
static_assert(EveryIdOnceAndNamesApart(), "the option table lists each id once, in id order");

}  // namespace

// The span views the array itself and copies nothing. Since rows stand in id order, the row of an
// id is also the element at that id's number.
std::span<const OptionRow> OptionTable() { return kOptions; }

// Takes the name without its dashes and matches it whole, case included: "form" does not find
// `--format`. An empty name, which the parser passes for `--=x`, matches no row. The caller must
// test for null before using the result.
const OptionRow* FindLongOption(std::string_view name) {
  for (const OptionRow& o : kOptions) {
    // The null test comes first because the row of `-0` has no long name, and comparing a
    // string_view with a null pointer is undefined.
    if (o.longName != nullptr && name == o.longName) return &o;
  }
  return nullptr;
}

// Takes the letter without its dash. Letters are matched exactly, so 'l' does not find the row of
// `-L`, and a letter no row has gives null.
const OptionRow* FindShortOption(char name) {
  for (const OptionRow& o : kOptions) {
    // Without the test for 0, a zero character would match the first row that has no short name,
    // which is that of `--fields`.
    if (o.shortName != 0 && o.shortName == name) return &o;
  }
  return nullptr;
}

}  // namespace pstfdump
