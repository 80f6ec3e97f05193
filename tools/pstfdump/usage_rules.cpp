#include "usage_rules.h"

#include <algorithm>

#include "formats.h"

namespace pstfdump {

namespace {

bool ReadsStandardInput(const Source& s) {
  return s.kind == Source::Kind::StandardInput || s.kind == Source::Kind::ListOnStandardInput;
}

bool Has(const Options& o, Source::Kind kind) {
  return std::any_of(o.sources.begin(), o.sources.end(),
                     [&](const Source& s) { return s.kind == kind; });
}

// The first option given that only matters when documents are read, or empty.
std::string FirstDocumentOption(const Options& o) {
  const std::pair<bool, const char*> given[] = {
      {o.formatGiven, "--format"},
      {o.fields.has_value(), "--fields"},
      {o.check, "--check"},
      {o.reads, "--reads"},
      {o.chunked, "--chunked"},
      {o.noText, "--no-text"},
      {o.bufferKb.has_value(), "--buffer-kb"},
      {o.jobs != 1, "--jobs"},
      {!o.outputDir.empty(), "-o"},
      {o.force, "--force"},
      {o.recursive, "-r"},
      {o.followLinks, "-L"},
      {o.spreadsheetSafe, "--spreadsheet-safe"},
      {o.nulSeparated, "-0"},
      {o.quiet, "--quiet"},
  };
  for (const auto& [isGiven, name] : given) {
    if (isGiven) return name;
  }
  return {};
}

// The sentence when the rule refuses `o`, else empty.
using Rule = std::string (*)(const Options& o);

// In the order they are tried: the first that refuses says why.
constexpr Rule kRules[] = {
    // Standard input can be read once: a second use would quietly give an empty document.
    {[](const Options& o) -> std::string {
      return std::count_if(o.sources.begin(), o.sources.end(), ReadsStandardInput) > 1
                 ? "- (standard input) given more than once"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      if (!o.listFields) return "";
      if (o.version) return "--list-fields and --version each show one thing and stop: give one";
      if (!o.sources.empty())
        return "--list-fields lists the field types and stops: it reads no FILE";
      const std::string option = FirstDocumentOption(o);
      return option.empty() ? ""
                            : "--list-fields lists the field types and stops: " + option +
                                  " does nothing with it";
    }},
    {[](const Options& o) -> std::string {
      if (!o.version || !o.sources.empty()) return "";
      const std::string option = FirstDocumentOption(o);
      return option.empty() ? ""
                            : "--version without a FILE shows the versions and stops: " + option +
                                  " does nothing with it";
    }},
    {[](const Options& o) -> std::string {
      return o.sources.empty() && !o.version && !o.listFields ? "no FILE given" : "";
    }},
    {[](const Options& o) -> std::string {
      return o.nulSeparated && !Has(o, Source::Kind::List) &&
                     !Has(o, Source::Kind::ListOnStandardInput)
                 ? "-0 belongs with --files-from"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      return o.recursive && !Has(o, Source::Kind::Tree)
                 ? "-r walks the directories among the FILE arguments, and none is given"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      return o.followLinks && !o.recursive ? "-L belongs with -r" : "";
    }},
    {[](const Options& o) -> std::string {
      return o.force && o.outputDir.empty() ? "--force belongs with -o" : "";
    }},
    {[](const Options& o) -> std::string {
      return o.spreadsheetSafe && o.format != Format::Csv
                 ? "--spreadsheet-safe belongs with --format csv"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      return o.check && !o.outputDir.empty()
                 ? "--check writes its lines to standard output, not to -o"
                 : "";
    }},
    // The notes have one form; a converting format adds its conversion notes to them, and the
    // streaming formats have none of their own.
    {[](const Options& o) -> std::string {
      return o.check && o.formatGiven && !IsConverting(o.format)
                 ? std::string("--check shows the notes alone, in a form of their own: --format ") +
                       FormatOf(o.format).name +
                       " adds nothing to them (eml, mbox, maildir and csv add their conversion "
                       "notes)"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      if (o.format != Format::Maildir) return "";
      if (o.outputDir.empty() && !o.check)
        return "--format maildir writes into a Maildir: give it as -o DIR";
      return o.force ? "--force replaces nothing in a Maildir: each message gets a name of its own"
                     : "";
    }},
    {[](const Options& o) -> std::string {
      return o.emlLineFeeds && o.format != Format::Eml
                 ? "--line-end belongs with --format eml (mbox and maildir use line feeds)"
                 : "";
    }},
    {[](const Options& o) -> std::string {
      if (!o.reads) return "";
      if (o.check) return "--check shows the notes alone: --reads does nothing with it";
      return o.format == Format::Json || o.format == Format::Jsonl
                 ? ""
                 : std::string("--reads adds the reads to json and jsonl, not to ") +
                       FormatOf(o.format).name;
    }},
    {[](const Options& o) -> std::string {
      if (!o.fields) return "";
      // A conversion's notes are those of the fields it shows; the filter's notes are of all.
      if (o.check && !IsConverting(o.format))
        return "--check shows the notes alone: --fields does nothing with it (but with --format "
               "eml, mbox, maildir or csv, whose conversion notes are of the fields shown)";
      return o.format == Format::Events
                 ? "--fields chooses what a document shows; events show every call the filter "
                   "makes"
                 : "";
    }},
};

}  // namespace

std::string UselessOrClashing(const Options& options) {
  for (const Rule rule : kRules) {
    if (std::string why = rule(options); !why.empty()) return why;
  }
  return {};
}

std::string UselessForFiles(const Options& options, const std::vector<std::string>& files) {
  // Each "-" among the files is a read of standard input, whether an argument or a name in a list;
  // a list read from standard input is one more.
  const auto reads =
      std::count(files.begin(), files.end(), "-") +
      std::count_if(options.sources.begin(), options.sources.end(),
                    [](const Source& s) { return s.kind == Source::Kind::ListOnStandardInput; });
  if (reads > 1) return "- (standard input) given more than once (a --files-from list names it)";
  // Messages one after another are no longer messages apart: that is what mbox is for.
  if (options.format == Format::Eml && options.outputDir.empty() && files.size() > 1 &&
      !options.check) {
    return "--format eml writes one message per FILE: give one, or -o DIR, or use mbox";
  }
  return {};
}

}  // namespace pstfdump
