#include "options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <map>

namespace pstfdump {

namespace {

constexpr const char* kExamples = R"(Formats:
  text    the document as UTF-8: a line end per paragraph break, each field as
          [TYPE: text]; \, [ and ] in the document are written \\, \[ and \],
          control characters as \xHH; lines the tool adds begin with "\ "
  json    one object per file: fields, paragraphs, counts, reads and what was
          asked of the host file (number of Reads, the largest, i.e. the buffer)
  jsonl   the same objects, one per line
  events  one JSON line per output call, with its arguments and user words,
          and one per VwStreamRead with its result and the save data after it
  eml     each document as one mail message: address fields as From, Sender,
          To, Cc, Bcc, the subject, Date from the submit or creation time,
          Message-ID, Importance, Priority, Sensitivity; every other field as
          an X- header named after its type; the text as a text/plain body
  mbox    the same messages in one mbox stream (mboxrd: "From " lines quoted)
  csv     a header row, then a row per document: the file, then the fields
          --fields names (default MAIL_FROM, MAIL_TO, MAIL_CC, MAIL_SUBJECT,
          MAIL_SUBMIT_TIME, MAIL_INTERNET_MESSAGE_ID, body); a type that occurs
          more than once has its texts joined by a line feed

--fields takes type names (pstfdump --list-fields lists all with their codes)
and "body", separated by commas; it chooses what text, json, eml, mbox and csv
show.

Examples:
  pstfdump examples/short.pstf
  pstfdump --format json examples/quarterly-review.pstf
  pstfdump --format jsonl examples/*.pstf
  pstfdump --format events --chunked examples/short.pstf
  pstfdump --no-text --buffer-kb 1 message.pstf
  cat message.pstf | pstfdump -
  pstfdump --jobs 8 --format jsonl mail/*.pstf > all.jsonl
  pstfdump --format mbox mail/*.pstf > all.mbox
  pstfdump --format eml --force -o out mail/*.pstf
  pstfdump --format csv --fields MAIL_FROM,MAIL_SUBJECT,body mail/*.pstf

Exit status: 0 when every file was read, 1 when a file or the filter could not
be had, 2 for a usage error.)";

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app{"Shows what the xPST Fields File filter makes of each FILE.", "pstfdump"};
  app.footer(kExamples);
  app.get_formatter()->column_width(24);

  const std::map<std::string, Format> formats = {
      {"text", Format::Text},     {"json", Format::Json}, {"jsonl", Format::Jsonl},
      {"events", Format::Events}, {"eml", Format::Eml},   {"mbox", Format::Mbox},
      {"csv", Format::Csv}};
  app.add_option("FILE", options.files, "Documents to read; - reads standard input");
  app.add_option("--filter", options.filterPath,
                 "The filter library to load (default: the one installed beside pstfdump)");
  std::string format = "text";
  app.add_option("-f,--format", format, "Output: text, json, jsonl, events, eml, mbox or csv")
      ->check(CLI::IsMember({"text", "json", "jsonl", "events", "eml", "mbox", "csv"}))
      ->default_str("text");
  app.add_option("--fields", options.fields,
                 "The field types (and body) to show, as a comma-separated LIST");
  CLI::Option* listFields = app.add_flag("--list-fields", options.listFields,
                                         "List the field types with their codes, then stop");
  app.add_option("-o,--output-dir", options.outputDir,
                 "Write one file per document into DIR instead of standard output");
  CLI::Option* force =
      app.add_flag("--force", options.force, "With -o, replace output files that exist");
  app.add_option("--buffer-kb", options.bufferKb,
                 "Read-buffer size in kilobytes, answered through READ_BUFFER_OPTION")
      ->check(CLI::Range(0u, UINT32_MAX));
  CLI::Option* chunked =
      app.add_flag("--chunked", options.chunked,
                   "Answer 1 at every break, so that each VwStreamRead reads one chunk");
  CLI::Option* noText =
      app.add_flag("--no-text", options.noText,
                   "Clear the text output flag, to see the tags' breaks and field marks alone");
  app.add_option("-j,--jobs", options.jobs, "Files read in parallel (output stays in order)")
      ->check(CLI::Range(1u, 1024u));
  CLI::Option* version = app.add_flag("-V,--version", options.version,
                                      "Show the tool's version and the loaded filter's identity");

  // A flag takes no value: CLI11 would otherwise read `--no-text=false` as "text on" and
  // `--chunked=no` as "not chunked", which a reader of the command line easily takes the other way.
  for (CLI::Option* flag : {chunked, noText, version, listFields, force})
    flag->disable_flag_override();

  ParsedCommandLine result;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    result.exitCode = 0;
    return result;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "pstfdump: %s\nRun pstfdump --help for usage.\n", e.what());
    result.exitCode = 2;
    return result;
  }
  if (options.files.empty() && !options.version && !options.listFields) {
    std::fputs("pstfdump: no FILE given\nRun pstfdump --help for usage.\n", stderr);
    result.exitCode = 2;
    return result;
  }
  // Standard input can be read once: a second "-" would quietly show an empty document.
  if (std::count(options.files.begin(), options.files.end(), "-") > 1) {
    std::fputs(
        "pstfdump: - (standard input) given more than once\nRun pstfdump --help for usage.\n",
        stderr);
    result.exitCode = 2;
    return result;
  }
  options.format = formats.at(format);
  // Messages written one after another are no longer messages apart: that is what mbox is for.
  if (options.format == Format::Eml && options.outputDir.empty() && options.files.size() > 1) {
    std::fputs(
        "pstfdump: --format eml writes one message per file: give one FILE, or -o DIR, or use "
        "--format mbox\nRun pstfdump --help for usage.\n",
        stderr);
    result.exitCode = 2;
    return result;
  }
  if (options.force && options.outputDir.empty()) {
    std::fputs("pstfdump: --force is for -o DIR\nRun pstfdump --help for usage.\n", stderr);
    result.exitCode = 2;
    return result;
  }
  result.options = std::move(options);
  return result;
}

}  // namespace pstfdump
