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

Examples:
  pstfdump examples/short.pstf
  pstfdump --format json examples/quarterly-review.pstf
  pstfdump --format jsonl examples/*.pstf
  pstfdump --format events --chunked examples/short.pstf
  pstfdump --no-text --buffer-kb 1 message.pstf
  cat message.pstf | pstfdump -
  pstfdump --jobs 8 --format jsonl mail/*.pstf > all.jsonl

Exit status: 0 when every file was read, 1 when a file or the filter could not
be had, 2 for a usage error.)";

}  // namespace

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  Options options;
  CLI::App app{"Shows what the xPST Fields File filter makes of each FILE.", "pstfdump"};
  app.footer(kExamples);
  app.get_formatter()->column_width(24);

  const std::map<std::string, Format> formats = {{"text", Format::Text},
                                                 {"json", Format::Json},
                                                 {"jsonl", Format::Jsonl},
                                                 {"events", Format::Events}};
  app.add_option("FILE", options.files, "Documents to read; - reads standard input");
  app.add_option("--filter", options.filterPath,
                 "The filter library to load (default: the one installed beside pstfdump)");
  std::string format = "text";
  app.add_option("-f,--format", format, "Output: text, json, jsonl or events")
      ->check(CLI::IsMember({"text", "json", "jsonl", "events"}))
      ->default_str("text");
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
  for (CLI::Option* flag : {chunked, noText, version}) flag->disable_flag_override();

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
  if (options.files.empty() && !options.version) {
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
  result.options = std::move(options);
  return result;
}

}  // namespace pstfdump
