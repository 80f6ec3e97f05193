#include "options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "file_list.h"
#include "shown.h"

namespace pstfdump {

namespace {

constexpr const char* kHelp = R"(Usage: pstfdump [OPTIONS] FILE...
Shows what the xPST Fields File filter makes of each FILE (- reads standard input).

Options:
  -f, --format FORMAT   text (default), json, jsonl, events, eml, mbox, csv or
                        maildir
      --fields LIST     only these field types, and the text outside fields only
                        if LIST holds body; names separated by commas
      --list-fields     list the field types with their codes, then stop
  -o, --output-dir DIR  one output file per FILE in DIR, named after it, instead of
                        standard output; with -r the path below the directory kept;
                        with --format maildir, DIR is the Maildir
      --force           with -o, replace output files that exist
      --check           only the notes, one a line as FILE:OFFSET: message, and a
                        summary line per file; exit status 3 when any file has one;
                        with --format eml, mbox, maildir or csv, also what that
                        conversion could not carry as the fields write it
      --line-end lf|crlf  eml: the line ends of the message (default crlf)
      --reads           json, jsonl: add each VwStreamRead and the host file's Reads
      --chunked         answer 1 at every break, so that each VwStreamRead reads one
                        paragraph
      --no-text         clear the text output flag, to see the tags' breaks and
                        field marks alone
      --buffer-kb N     read-buffer size in kilobytes, answered through
                        READ_BUFFER_OPTION
  -j, --jobs N          files read in parallel, 1 to 1024 (output stays in order)
      --files-from LIST read the names in LIST (- for standard input), one a line
  -0                    names in the --files-from list end with NUL, as find -print0
                        writes them
  -r                    a FILE that is a directory stands for the .pstf files under
                        it, sorted; a symbolic link loop is refused
  -q, --quiet           no error line per file that cannot be read (the exit status
                        still tells), and no conversion notes
      --filter PATH     the filter library to load (default: the one installed
                        beside pstfdump)
  -V, --version         the tool's version and the loaded filter's identity
  -h, --help            this help

Formats:
  text    the document as UTF-8: a line end per paragraph break, each field as
          [TYPE: text]; \, [ and ] in the document are written \\, \[ and \],
          control characters as \xHH and bidirectional controls as \uHHHH; lines
          the tool adds begin with "\ ": a file's name, notes ("\ OFFSET: ...",
          after the line they concern), reads with --chunked
  json    one object per file: file, fields (number, type, codes, byte offset,
          text), body paragraphs, bytes, counts and notes
  jsonl   the same objects, one per line
  events  one JSON line per output call, with its arguments and user words,
          and one per VwStreamRead with its result and the save data after it
  eml     each document as one mail message: address fields as From, Sender,
          To, Cc, Bcc, the subject, Date from the submit or creation time,
          Message-ID, Importance, Priority, Sensitivity; every other field as
          an X- header named after its type; the text as a text/plain body
  mbox    the same messages in one mbox stream (mboxrd: "From " lines quoted)
  maildir the same messages with line feeds, one file each in the Maildir -o DIR
          (DIR/new, written in DIR/tmp first)
  csv     a header row, then a row per document: file, then the --fields
          (default MAIL_FROM, MAIL_TO, MAIL_CC, MAIL_SUBJECT, MAIL_SUBMIT_TIME,
          date, MAIL_INTERNET_MESSAGE_ID, body); a type that occurs more than
          once has its texts joined by a line feed; date is the time eml's Date
          gives, as 2026-06-02T19:04:51+03:00

--fields takes the type names --list-fields prints, "body" and (for csv)
"date"; it chooses what text, json, jsonl, eml, mbox, maildir and csv show.

eml, mbox, maildir and csv write a line FILE:OFFSET: message on standard error
(unless -q) for each field whose text a header or cell could not carry as
written: a person kept as a name, a time that does not read as one; its text
stays in the field's X- header. The exit status does not change for them.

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
  pstfdump --format maildir -o archive mail/*.pstf
  pstfdump --check --format eml mail/*.pstf
  pstfdump --format csv --fields MAIL_FROM,MAIL_SUBJECT,body mail/*.pstf

Exit status:
  0  every file was read (with --check: and none has a note)
  1  a file, the filter or an output file could not be had (one line on
     standard error each, unless -q)
  2  a usage error
  3  --check found a note in some file (and every file was read)
)";

struct Parser {
  Options options;
  std::vector<std::string> sources;  // FILE arguments and lists, in order: 'f' name, 'l' list
  std::string error;
  bool nul = false;        // -0
  bool recursive = false;  // -r
  bool help = false;
  bool lineEndGiven = false;  // --line-end

  bool Fail(std::string message) {
    error = std::move(message);
    return false;
  }

  bool Number(const std::string& option, const std::string& text, uint64_t low, uint64_t high,
              uint64_t* value) {
    errno = 0;
    char* end = nullptr;
    const bool digits = !text.empty() && std::all_of(text.begin(), text.end(),
                                                     [](char c) { return c >= '0' && c <= '9'; });
    const unsigned long long n = digits ? std::strtoull(text.c_str(), &end, 10) : 0;
    if (!digits || errno == ERANGE || n < low || n > high) {
      return Fail(option + " takes a number from " + std::to_string(low) + " to " +
                  std::to_string(high) + ", not \"" + ShownName(text) + "\"");
    }
    *value = n;
    return true;
  }
};

struct OptionRule {
  const char* longName;   // without the dashes; null for a short option alone
  char shortName;         // 0: none
  const char* valueName;  // null: a flag, which takes no value
  std::function<bool(Parser&, const std::string& shown, const std::string& value)> apply;
};

const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      {"format", 'f', "FORMAT",
       [](Parser& p, const std::string& o, const std::string& v) {
         static const std::pair<const char*, Format> formats[] = {
             {"text", Format::Text},     {"json", Format::Json},      {"jsonl", Format::Jsonl},
             {"events", Format::Events}, {"eml", Format::Eml},        {"mbox", Format::Mbox},
             {"csv", Format::Csv},       {"maildir", Format::Maildir}};
         for (const auto& [name, format] : formats) {
           if (v == name) {
             p.options.format = format;
             return true;
           }
         }
         return p.Fail(o + " takes text, json, jsonl, events, eml, mbox, csv or maildir, not \"" +
                       ShownName(v) + "\"");
       }},
      {"fields", 0, "LIST",
       [](Parser& p, auto&, const std::string& v) {
         p.options.fields = v;
         return true;
       }},
      {"list-fields", 0, nullptr,
       [](Parser& p, auto&, auto&) { return p.options.listFields = true; }},
      {"output-dir", 'o', "DIR",
       [](Parser& p, const std::string& o, const std::string& v) {
         if (v.empty()) return p.Fail(o + " needs a directory");
         p.options.outputDir = v;
         return true;
       }},
      {"force", 0, nullptr, [](Parser& p, auto&, auto&) { return p.options.force = true; }},
      {"line-end", 0, "lf|crlf",
       [](Parser& p, const std::string& o, const std::string& v) {
         if (v != "lf" && v != "crlf")
           return p.Fail(o + " takes lf or crlf, not \"" + ShownName(v) + "\"");
         p.lineEndGiven = true;
         p.options.emlLineFeeds = v == "lf";
         return true;
       }},
      {"check", 0, nullptr, [](Parser& p, auto&, auto&) { return p.options.check = true; }},
      {"reads", 0, nullptr, [](Parser& p, auto&, auto&) { return p.options.reads = true; }},
      {"chunked", 0, nullptr, [](Parser& p, auto&, auto&) { return p.options.chunked = true; }},
      {"no-text", 0, nullptr, [](Parser& p, auto&, auto&) { return p.options.noText = true; }},
      {"buffer-kb", 0, "N",
       [](Parser& p, const std::string& o, const std::string& v) {
         uint64_t n = 0;
         if (!p.Number(o, v, 0, UINT32_MAX, &n)) return false;
         p.options.bufferKb = static_cast<uint32_t>(n);
         return true;
       }},
      {"jobs", 'j', "N",
       [](Parser& p, const std::string& o, const std::string& v) {
         uint64_t n = 0;
         if (!p.Number(o, v, 1, 1024, &n)) return false;
         p.options.jobs = static_cast<unsigned>(n);
         return true;
       }},
      {"files-from", 0, "LIST",
       [](Parser& p, auto&, const std::string& v) {
         p.sources.push_back("l" + v);
         return true;
       }},
      {nullptr, '0', nullptr, [](Parser& p, auto&, auto&) { return p.nul = true; }},
      {"recursive", 'r', nullptr, [](Parser& p, auto&, auto&) { return p.recursive = true; }},
      {"quiet", 'q', nullptr, [](Parser& p, auto&, auto&) { return p.options.quiet = true; }},
      {"filter", 0, "PATH",
       [](Parser& p, auto&, const std::string& v) {
         p.options.filterPath = v;
         return true;
       }},
      {"version", 'V', nullptr, [](Parser& p, auto&, auto&) { return p.options.version = true; }},
      {"help", 'h', nullptr, [](Parser& p, auto&, auto&) { return p.help = true; }},
  };
  return rules;
}

const OptionRule* FindLong(const std::string& name) {
  for (const OptionRule& s : Rules()) {
    if (s.longName != nullptr && name == s.longName) return &s;
  }
  return nullptr;
}

const OptionRule* FindShort(char name) {
  for (const OptionRule& s : Rules()) {
    if (s.shortName == name) return &s;
  }
  return nullptr;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

ParsedCommandLine Usage(const std::string& message) {
  std::fprintf(stderr, "pstfdump: %s\nRun pstfdump --help for usage.\n", message.c_str());
  ParsedCommandLine result;
  result.exitCode = kExitUsage;
  return result;
}

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  Parser p;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (optionsEnd || arg == "-" || arg.empty() || arg[0] != '-') {
      p.sources.push_back("f" + arg);
      continue;
    }
    if (arg == "--") {
      optionsEnd = true;
      continue;
    }
    if (arg.rfind("--", 0) == 0) {
      const size_t eq = arg.find('=');
      const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const std::string shown = "--" + name;
      const OptionRule* rule = FindLong(name);
      if (rule == nullptr) return Usage("unknown option " + ShownName(shown));
      std::string value;
      if (rule->valueName == nullptr) {
        if (eq != std::string::npos) return Usage(shown + " takes no value");
      } else if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return Usage(shown + " needs a value (" + rule->valueName + ")");
      }
      if (!rule->apply(p, shown, value)) return Usage(p.error);
      continue;
    }
    // Short options, several flags together (-0q), a value attached (-j4) or next (-j 4).
    for (size_t k = 1; k < arg.size(); ++k) {
      const std::string shown = std::string("-") + arg[k];
      const OptionRule* rule = FindShort(arg[k]);
      if (rule == nullptr) return Usage("unknown option " + ShownName(shown));
      std::string value;
      if (rule->valueName != nullptr) {
        if (k + 1 < arg.size()) {
          value = arg.substr(k + 1);
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return Usage(shown + " needs a value (" + rule->valueName + ")");
        }
        if (!rule->apply(p, shown, value)) return Usage(p.error);
        break;
      }
      if (!rule->apply(p, shown, value)) return Usage(p.error);
    }
  }

  ParsedCommandLine result;
  if (p.help) {
    std::fputs(kHelp, stdout);
    result.exitCode = kExitOk;
    return result;
  }
  // Standard input can be read once: a second use would quietly give an empty document.
  if (std::count(p.sources.begin(), p.sources.end(), "f-") +
          std::count(p.sources.begin(), p.sources.end(), "l-") >
      1) {
    return Usage("- (standard input) given more than once");
  }
  for (const std::string& source : p.sources) {
    const std::string name = source.substr(1);
    std::string error;
    if (source[0] == 'l') {
      if (!ReadFileList(name, p.nul, &p.options.files, &error)) {
        std::fprintf(stderr, "pstfdump: %s\n", error.c_str());
        result.exitCode = kExitFailure;
        return result;
      }
    } else if (p.recursive && name != "-" && IsDirectory(name)) {
      p.options.roots.resize(p.options.files.size());
      if (!FindDocuments(name, &p.options.files, &error)) {
        std::fprintf(stderr, "pstfdump: %s\n", error.c_str());
        result.exitCode = kExitFailure;
        return result;
      }
      // -o keeps each file's path below the directory it was found under.
      p.options.roots.resize(p.options.files.size(), name);
    } else {
      p.options.files.push_back(name);
    }
  }
  const bool listed = std::any_of(p.sources.begin(), p.sources.end(),
                                  [](const std::string& s) { return s[0] == 'l'; });
  p.options.roots.resize(p.options.files.size());
  if (p.options.files.empty() && !p.options.version && !listed && !p.recursive &&
      !p.options.listFields) {
    return Usage("no FILE given");
  }
  if (p.nul && !listed) return Usage("-0 belongs with --files-from");
  // Messages one after another are no longer messages apart: that is what mbox is for.
  if (p.options.format == Format::Eml && p.options.outputDir.empty() &&
      p.options.files.size() > 1 && !p.options.check) {
    return Usage("--format eml writes one message per FILE: give one, or -o DIR, or use mbox");
  }
  if (p.options.format == Format::Maildir && p.options.outputDir.empty() && !p.options.check) {
    return Usage("--format maildir writes into a Maildir: give it as -o DIR");
  }
  if (p.options.format == Format::Maildir && p.options.force) {
    return Usage("--force replaces nothing in a Maildir: each message gets a name of its own");
  }
  if (p.lineEndGiven && p.options.format != Format::Eml) {
    return Usage("--line-end belongs with --format eml (mbox and maildir use line feeds)");
  }
  if (p.options.force && p.options.outputDir.empty()) return Usage("--force belongs with -o");
  if (p.options.check && !p.options.outputDir.empty()) {
    return Usage("--check writes its lines to standard output, not to -o");
  }
  result.options = std::move(p.options);
  return result;
}

}  // namespace pstfdump
