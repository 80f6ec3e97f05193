/*
 * Reads the arguments into an Options value, a request for help or one usage error.
 * ParseCommandLine goes through them once from left to right; Parser's Long and Short part a name
 * from its value and find its row in the option table, and Apply stores the result. The first
 * failure ends the reading. What depends on the whole command line, such as `-r` and options that
 * clash, waits until the last argument is read. A repeated option replaces its earlier value,
 * while sources add up in the order given.
 */
#include "options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "doc_markup.h"
#include "option_table.h"
#include "shown.h"
#include "usage_rules.h"

namespace pstfdump {

namespace {

struct Parser {
  Options options;
  bool help = false;
  std::string error;

  // Returns false so that a caller can store the message and fail in one statement.
  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }

  bool Number(const OptionRow& option, const std::string& shown, const std::string& text,
              uint64_t* value) {
    // strtoull sets errno on failure but does not clear it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    char* end = nullptr;
    // Digits are checked first because strtoull also takes leading spaces and signs, and would
    // turn "-1" into a huge number.
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    const unsigned long long n = digits ? std::strtoull(text.c_str(), &end, 10) : 0;
    // For `--jobs`, 0 and 1025 are refused, 1 and 1024 taken. ERANGE catches numbers too large for
    // the type.
    if (!digits || errno == ERANGE || n < option.low || n > option.high) {
      return Fail(shown + " takes a number from " + std::to_string(option.low) + " to " +
                  std::to_string(option.high) + ", not \"" + ShownName(text) + "\"");
    }
    *value = n;
    return true;
  }

  // Takes `option`, as the user wrote it (`shown`), with its value (empty for a flag).
  bool Apply(const OptionRow& option, const std::string& shown, const std::string& value) {
    Options& o = options;
    uint64_t n = 0;
    switch (option.id) {
      case OptionId::Format:
        if (const FormatRow* f = FindFormat(value)) {
          o.format = f->format;
          // Tells an explicit `--format text` from the default, which has the same format value.
          o.formatGiven = true;
          return true;
        }
        return Fail(shown + " takes " + FormatNames() + ", not \"" + ShownName(value) + "\"");
      case OptionId::Fields: o.fields = value; return true;
      case OptionId::ListFields: o.listFields = true; return true;
      case OptionId::OutputDir:
        // `--output-dir=` would otherwise pass unnoticed, since an empty outputDir stands for
        // standard output.
        if (value.empty()) return Fail(shown + " needs a directory");
        o.outputDir = value;
        return true;
      case OptionId::Force: o.force = true; return true;
      case OptionId::Check: o.check = true; return true;
      case OptionId::LineEnd:
        if (value != "lf" && value != "crlf")
          return Fail(shown + " takes lf or crlf, not \"" + ShownName(value) + "\"");
        // Set for crlf too, as false, so that a given option differs from one left out.
        o.emlLineFeeds = value == "lf";
        return true;
      case OptionId::Reads: o.reads = true; return true;
      case OptionId::Chunked: o.chunked = true; return true;
      case OptionId::NoText: o.noText = true; return true;
      case OptionId::BufferKb:
        if (!Number(option, shown, value, &n)) return false;
        // Nothing is lost in the cast: Number has held the value to the row's upper bound,
        // UINT32_MAX.
        o.bufferKb = static_cast<uint32_t>(n);
        return true;
      case OptionId::Jobs:
        if (!Number(option, shown, value, &n)) return false;
        o.jobs = static_cast<unsigned>(n);
        return true;
      case OptionId::FilesFrom:
        // A list takes its place among the FILE arguments, which keeps the order of the command
        // line.
        o.sources.push_back(value == "-" ? Source{Source::Kind::ListOnStandardInput, {}}
                                         : Source{Source::Kind::List, value});
        return true;
      case OptionId::NulSeparated: o.nulSeparated = true; return true;
      case OptionId::Recursive: o.recursive = true; return true;
      case OptionId::FollowLinks: o.followLinks = true; return true;
      case OptionId::SpreadsheetSafe: o.spreadsheetSafe = true; return true;
      case OptionId::Quiet: o.quiet = true; return true;
      case OptionId::Filter: o.filterPath = value; return true;
      case OptionId::Version: o.version = true; return true;
      case OptionId::Help: help = true; return true;
    }
    return Fail("unknown option " + ShownName(shown));
  }

  // A FILE argument; whether it is a tree is known once every option is read.
  void File(const std::string& name) {
    if (name == "-") {
      options.sources.push_back({Source::Kind::StandardInput, {}});
    } else {
      options.sources.push_back({Source::Kind::File, name});
    }
  }

  bool Long(const std::string& arg, int argc, const char* const* argv, int& i) {
    const size_t eq = arg.find('=');
    // In "--format=csv" the sign is at 8, so 6 characters from position 2 give "format", and the
    // value starts at 9.
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const std::string shown = "--" + name;
    const OptionRow* option = FindLongOption(name);
    if (option == nullptr) return Fail("unknown option " + ShownName(shown));
    std::string value;
    if (option->valueName == nullptr) {
      if (eq != std::string::npos) return Fail(shown + " takes no value");
    } else if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < argc) {
      // Moving `i`, which is the caller's, keeps the value from being read again as an argument.
      // It is taken even when it begins with a dash.
      value = argv[++i];
    } else {
      return Fail(shown + " needs a value (" + option->valueName + ")");
    }
    return Apply(*option, shown, value);
  }

  // Several flags together (-0q), a value attached (-j4) or next (-j 4).
  bool Short(const std::string& arg, int argc, const char* const* argv, int& i) {
    for (size_t k = 1; k < arg.size(); ++k) {
      const std::string shown = std::string("-") + arg[k];
      const OptionRow* option = FindShortOption(arg[k]);
      if (option == nullptr) return Fail("unknown option " + ShownName(shown));
      if (option->valueName == nullptr) {
        if (!Apply(*option, shown, {})) return false;
        continue;
      }
      // The rest of the argument is the value, so an option with a value ends the group: `-rj4`
      // sets recursive, then 4 jobs. In `-j=4` the value is "=4", which Number refuses.
      if (k + 1 < arg.size()) return Apply(*option, shown, arg.substr(k + 1));
      if (i + 1 < argc) return Apply(*option, shown, argv[++i]);
      return Fail(shown + " needs a value (" + option->valueName + ")");
    }
    return true;
  }
};

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
  Parser p;
  ParsedCommandLine result;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    bool ok = true;
    // A lone dash and an empty argument count as FILE arguments, and after `--` so does anything
    // else, even "--force".
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      p.File(arg);
    } else if (arg == "--") {
      optionsEnd = true;
    } else if (arg.rfind("--", 0) == 0) {
      ok = p.Long(arg, argc, argv, i);
    } else {
      ok = p.Short(arg, argc, argv, i);
    }
    if (!ok) {
      result.usageError = p.error;
      return result;
    }
  }
  // Help comes before the check for clashes, but a malformed option anywhere has already ended the
  // reading with an error.
  if (p.help) {
    result.help = true;
    return result;
  }
  // -r anywhere stands for every FILE argument.
  if (p.options.recursive) {
    // Done after the loop so that `dir -r` and `-r dir` mean the same. Lists and standard input
    // keep their kind.
    for (Source& s : p.options.sources) {
      if (s.kind == Source::Kind::File) s.kind = Source::Kind::Tree;
    }
  }
  if (std::string why = UselessOrClashing(p.options); !why.empty()) {
    result.usageError = std::move(why);
    return result;
  }
  // Options are set on this path alone, so their presence tells the caller to run.
  result.options = std::move(p.options);
  return result;
}

std::string UsageLines(const std::string& why) {
  return "pstfdump: " + why + "\nRun pstfdump --help for usage.\n";
}

}  // namespace pstfdump
