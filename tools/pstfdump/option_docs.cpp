/*
 * Turns the option, format and exit status tables into text for the manual page, the bash
 * completion and the README. Each maker walks its tables in row order and returns one string,
 * writing no file; kParts pairs it with the path and marker lines its text belongs to, and
 * GeneratedParts hands those pairs out. Option prose passes through Expand, which fills in its
 * placeholders, and then through Render, which turns the shared markup into roff or Markdown. The
 * order of rows in a table is therefore the order a reader sees.
 */
#include "option_docs.h"

#include <cctype>

#include "convert/field_choice.h"
#include "doc_markup.h"
#include "exit_status.h"
#include "formats.h"
#include "option_table.h"

namespace pstfdump {

namespace {

// A sentence of the manual page: its first letter capital, a full stop at its end.
std::string Sentence(std::string text) {
  // The casts matter: a plain char may be negative for a byte beyond ASCII, and the cctype
  // functions are undefined for such values.
  if (!text.empty() && std::islower(static_cast<unsigned char>(text[0]))) {
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  }
  if (!text.empty() && text.back() != '.') text += '.';
  return text;
}

// One sentence a line, as roff wants them, so that it spaces sentences as it should.
std::string SentencePerLine(std::string text) {
  // One character replaces one character, so positions stay valid while the search goes on. "Read
  // it. Then stop" is split after "it.", while "a. b" stays whole because no capital follows; a
  // stop at the very end has nothing to split.
  for (size_t at = text.find(". "); at != std::string::npos; at = text.find(". ", at + 1)) {
    if (at + 2 < text.size() && std::isupper(static_cast<unsigned char>(text[at + 2]))) {
      text.replace(at + 1, 1, "\n");
    }
  }
  return text;
}

// How the option is written: "`-f`, `--format` *FORMAT*", marked.
std::string Names(const OptionRow& o) {
  std::string out;
  if (o.shortName != 0) out += std::string("`-") + o.shortName + "`";
  // An empty `out` means no short name came first, so the comma is left out: the row of
  // `--list-fields` gives that name alone, the row of `-0` never gets here.
  if (o.longName != nullptr) out += (out.empty() ? "`--" : ", `--") + std::string(o.longName) + "`";
  if (o.valueName != nullptr) out += std::string(" *") + o.valueName + "*";
  return out;
}

// Every option's names, as the completion offers them.
std::string OptionWords() {
  std::string out;
  for (const OptionRow& o : OptionTable()) {
    // The one-character string is needed: adding a char straight to the literal would move its
    // pointer instead of appending.
    if (o.shortName != 0) out += (out.empty() ? "-" : " -") + std::string(1, o.shortName);
    if (o.longName != nullptr) out += (out.empty() ? "--" : " --") + std::string(o.longName);
  }
  return out;
}

// The case patterns of the options whose value is of `kind`: "-f | --format".
std::string Patterns(ValueKind kind) {
  // Joined with "|", as alternatives of one shell case branch: Number gives "--buffer-kb | -j |
  // --jobs". A kind that no option has gives an empty string, which BashCompletion must skip.
  std::string out;
  for (const OptionRow& o : OptionTable()) {
    if (o.value != kind) continue;
    if (o.shortName != 0) out += (out.empty() ? "-" : " | -") + std::string(1, o.shortName);
    if (o.longName != nullptr) out += (out.empty() ? "--" : " | --") + std::string(o.longName);
  }
  return out;
}

// The names land between single quotes in a `compgen -W` list, so a format name must hold neither
// a space nor a quote.
std::string FormatWords() {
  std::string out;
  for (const FormatRow& f : FormatTable()) out += (out.empty() ? "" : " ") + std::string(f.name);
  return out;
}

// Two rows may share a path, as the manual page's do, each with its own pair of markers. The
// marker texts must match the lines in the target file.
constexpr GeneratedPart kParts[] = {
    {"tools/pstfdump/pstfdump.1.in",
     ".\\\" BEGIN OPTIONS, written by pstfdump_docs from the option table", ".\\\" END OPTIONS",
     &ManOptions},
    {"tools/pstfdump/pstfdump.1.in",
     ".\\\" BEGIN EXIT STATUS, written by pstfdump_docs from the option table",
     ".\\\" END EXIT STATUS", &ManExitStatus},
    {"tools/pstfdump/pstfdump.bash-completion", nullptr, nullptr, &BashCompletion},
    {"README.md", "<!-- BEGIN OPTIONS, written by pstfdump_docs from the option table -->",
     "<!-- END OPTIONS -->", &ReadmeTables},
};

}  // namespace

std::span<const GeneratedPart> GeneratedParts() { return kParts; }

// `.TP` takes the line after it as the item's tag, so the names must stay on one line. Sentences
// are split last, on the rendered text.
std::string ManOptions() {
  std::string out;
  for (const OptionRow& o : OptionTable()) {
    out += ".TP\n" + Render(Names(o), Medium::Roff) + "\n";
    out += SentencePerLine(Render(Expand(o.manual, o), Medium::Roff)) + "\n";
  }
  return out;
}

std::string ManExitStatus() {
  std::string out;
  for (const ExitStatusRow& e : ExitStatusTable()) {
    out += ".TP\n.B " + std::to_string(e.code) + "\n" + Render(Sentence(e.meaning), Medium::Roff) +
           "\n";
  }
  return out;
}

// The script is pieced together from raw strings with generated lines between them. The brace that
// closes _pstfdump_field_names opens the second string, so the echo lines must be added before it.
std::string BashCompletion() {
  std::string out =
      R"sh(# bash completion for pstfdump: options, formats, and field type names for --fields, which it
# asks the installed tool for, so that they are those of the filter it loads. Written by
# pstfdump_docs from the tool's option table: edit the table, not this file.

_pstfdump_field_names() {
  # Names without their trailing spaces: --fields takes them so.
  command pstfdump --list-fields 2>/dev/null | cut -f1 | sed 's/ *$//'
  echo body
)sh";
  // The table's own columns, which csv takes beside the type names.
  for (const std::string_view name : pstf::convert::kTableOnlyNames) {
    out += "  echo " + std::string(name) + "\n";
  }
  out += R"sh(}

# The last name of a comma-separated list, the names before it kept.
_pstfdump_field_list() {
  local kept="" part=$1
  if [[ $part == *,* ]]; then
    kept=${part%,*},
    part=${part##*,}
  fi
  mapfile -t COMPREPLY < <(compgen -P "$kept" -W "$(_pstfdump_field_names)" -- "$part")
  compopt -o nospace 2>/dev/null
}

_pstfdump() {
  local cur prev words cword split
  # -s: --name=value is taken apart, cur being the value, which is what readline replaces.
  _init_completion -s || return

  case $prev in
)sh";
  // What is offered for a value of each kind; a number has nothing to offer.
  const std::pair<ValueKind, std::string> values[] = {
      {ValueKind::Format,
       "      mapfile -t COMPREPLY < <(compgen -W '" + FormatWords() + "' -- \"$cur\")\n"},
      {ValueKind::FieldList, "      _pstfdump_field_list \"$cur\"\n"},
      {ValueKind::Directory, "      _filedir -d\n"},
      {ValueKind::Library, "      _filedir so\n"},
      {ValueKind::File, "      _filedir\n"},
      {ValueKind::LineEnd, "      mapfile -t COMPREPLY < <(compgen -W 'lf crlf' -- \"$cur\")\n"},
      {ValueKind::Number, ""},
  };
  // Number's empty body still gives a branch holding `return`, so that after `-j` the script does
  // not go on to offer options or files.
  for (const auto& [kind, body] : values) {
    const std::string patterns = Patterns(kind);
    // A case branch with no pattern before its parenthesis would be a syntax error in the script.
    if (patterns.empty()) continue;
    out += "    " + patterns + ")\n" + body + "      return\n      ;;\n";
  }
  out += R"sh(  esac
  $split && return

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W ')sh" +
         HelpParagraph(OptionWords(), 39, 6, 100) + R"sh(' -- "$cur")
    return
  fi
  _filedir pstf
}
complete -F _pstfdump pstfdump
)sh";
  return out;
}

std::string ReadmeTables() {
  std::string out = "| Format | What it shows |\n|---|---|\n";
  const auto formats = FormatTable();
  // The default is marked by place alone, so the default format must be the first row of the
  // format table.
  for (size_t i = 0; i < formats.size(); ++i) {
    out += std::string("| `") + formats[i].name + "`" + (i == 0 ? " (default)" : "") + " | " +
           Render(formats[i].summary, Medium::Markdown) + " |\n";
  }
  out += "\n| Option | What it does |\n|---|---|\n";
  for (const OptionRow& o : OptionTable()) {
    out += "| " + Render(Names(o), Medium::Markdown) + " | " +
           Render(Expand(o.help, o), Medium::Markdown) + " |\n";
  }
  // The leading line break leaves a blank line, which ends the table before. Meanings go in as
  // they stand here, while ManExitStatus makes sentences of them.
  out += "\n| Exit status | When |\n|---|---|\n";
  for (const ExitStatusRow& e : ExitStatusTable()) {
    out += "| " + std::to_string(e.code) + " | " + Render(e.meaning, Medium::Markdown) + " |\n";
  }
  return out;
}

}  // namespace pstfdump
