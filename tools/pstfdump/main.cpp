// pstfdump: shows what the filter makes of each file.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "convert/field_choice.h"
#include "convert/maildir.h"
#include "convert/output_file.h"
#include "convert/table_rows.h"
#include "descriptor_limit.h"
#include "dump_file.h"
#include "help.h"
#include "options.h"
#include "progress.h"
#include "runner.h"
#include "shown.h"
#include "signal_cleanup.h"
#include "sources.h"
#include "tq/host/filter.h"
#include "tq/standin/switches.h"
#include "usage_rules.h"
#include "version_info.h"

namespace {

// A path without a slash would make the loader search its directories; the user means a file.
std::string FilterPath(const std::string& given) {
  if (given.empty()) return tq::host::Filter::DefaultPath();
  if (given.find('/') == std::string::npos) return "./" + given;
  return given;
}

// Takes the length from the string, so NUL bytes pass through. A failed write is not reported
// here; a caller that cares must ask the stream, as --list-fields does below.
void Write(const std::string& bytes, std::FILE* stream) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

// Out of memory on any thread: one line and exit status 1, not an exception that ends the
// process with an abort.
[[noreturn]] void OutOfMemory() {
  // The line is a static array handed straight to write(), since formatting or buffering it could
  // need the memory that has run out.
  static const char kLine[] = "pstfdump: out of memory\n";
  const ssize_t ignored = write(STDERR_FILENO, kLine, sizeof kLine - 1);
  (void)ignored;
  // Ends the process at once, without exit handlers or destructors, which could allocate again or
  // wait for other threads.
  _exit(pstfdump::kExitFailure);
}

// Goes from the cheapest refusals to the costly work: command line, input names, filter, field
// list, output place, and only then the files. The later steps need the earlier ones, as field
// names can be checked only against the loaded filter's type table.
int Run(int argc, char** argv) {
  const pstfdump::ParsedCommandLine parsed = pstfdump::ParseCommandLine(argc, argv);
  if (parsed.help) {
    Write(pstfdump::HelpText(), stdout);
    return pstfdump::kExitOk;
  }
  if (!parsed.options) {
    Write(pstfdump::UsageLines(parsed.usageError), stderr);
    return pstfdump::kExitUsage;
  }
  const pstfdump::Options& options = *parsed.options;
  pstfdump::Inputs inputs;
  const bool collected = [&] {
    std::string error;
    const bool ok = pstfdump::CollectInputs(options, &inputs, &error);
    // What a walk passed over is said whether or not it could go on.
    if (!options.quiet) {
      for (const std::string& line : inputs.passedOver) Write("pstfdump: " + line + "\n", stderr);
    }
    if (!ok) Write("pstfdump: " + error + "\n", stderr);
    return ok;
  }();
  if (!collected) return pstfdump::kExitFailure;
  // Some options can be judged only once the input names are known, so this usage error comes
  // after the collecting.
  if (const std::string why = pstfdump::UselessForFiles(options, inputs.files); !why.empty()) {
    Write(pstfdump::UsageLines(why), stderr);
    return pstfdump::kExitUsage;
  }

  std::string error;
  const auto filter = tq::host::Filter::Load(FilterPath(options.filterPath), &error);
  if (!filter) {
    Write("pstfdump: " + pstfdump::ShownName(error) + "\n", stderr);
    return pstfdump::kExitFailure;
  }
  // With files given, --version is only a preface and the run goes on. The flush puts the report
  // out before the Writer below, which writes to the descriptor and not through stdout's buffer.
  if (options.version) {
    Write(pstfdump::VersionReport(*filter), stdout);
    std::fflush(stdout);
    if (inputs.files.empty()) return pstfdump::kExitOk;
  }
  const PstfInitBlock& types = *filter->exports().PSTFInit;
  if (options.listFields) {
    Write(pstf::convert::ListFieldTypes(types), stdout);
    // The flush reports only the bytes still buffered; ferror also catches a write that failed
    // earlier.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? pstfdump::kExitOk
                                                            : pstfdump::kExitFailure;
  }
  pstf::convert::FieldChoice fields;
  if (options.fields) {
    pstf::convert::FieldListError refused;
    auto chosen = pstf::convert::ParseFieldList(*options.fields, types, &refused);
    if (!chosen) {
      const std::string why = refused.emptyName ? "an empty name in the list"
                                                : "no field type is named '" + refused.unknownName +
                                                      "' (pstfdump --list-fields shows them)";
      Write(pstfdump::UsageLines("--fields: " + pstfdump::ShownName(why)), stderr);
      return pstfdump::kExitUsage;
    }
    fields = std::move(*chosen);
    // The list is parsed without regard to the format, so a name that only the csv table knows is
    // accepted above and has to be refused here for the other formats.
    if (const std::string_view column = fields.TableOnlyName();
        options.format != pstfdump::Format::Csv && !column.empty()) {
      Write("pstfdump: --fields: " + std::string(column) +
                " is a column of --format csv alone\nRun pstfdump --help for usage.\n",
            stderr);
      return pstfdump::kExitUsage;
    }
  } else if (options.format == pstfdump::Format::Csv) {
    fields = pstf::convert::DefaultTableColumns();
  }
  const bool toFiles = !options.outputDir.empty();
  const bool toMaildir = toFiles && options.format == pstfdump::Format::Maildir;
  pstf::convert::OutputPlan outputs;
  std::optional<pstf::convert::OutputDirectory> outputDir;
  std::unique_ptr<pstf::convert::Maildir> maildir;
  if (toMaildir) {
    std::string maildirError;
    maildir = pstf::convert::Maildir::Open(options.outputDir, &maildirError);
    if (!maildir) {
      Write("pstfdump: " + pstfdump::ShownName(maildirError) + "\n", stderr);
      return pstfdump::kExitFailure;
    }
  } else if (toFiles) {
    // A name that cannot be used is recorded per file in the plan's errors; DumpFile reports it
    // when that file's turn comes, and the other files are still converted.
    outputs = pstf::convert::PlanOutputs(inputs.files, inputs.roots, options.outputDir,
                                         pstfdump::OutputExtension(options.format));
    outputDir.emplace(options.outputDir);
    if (outputDir->fd() < 0) {
      Write("pstfdump: " + pstfdump::ShownName(outputDir->error()) + "\n", stderr);
      return pstfdump::kExitFailure;
    }
  }

  // Process-wide, and the same for every file.
  if (options.bufferKb) TqUtilSetReadBufferKb(*options.bufferKb);

  // The outputs and maildir pointers decide where DumpFile writes: at most one of them is set, and
  // with both null the output goes to standard output. They point at locals of this function,
  // which outlive the run.
  const pstfdump::RenderContext context{*filter,
                                        options,
                                        inputs.files.size() > 1 && !toFiles,
                                        fields,
                                        toFiles,
                                        toFiles && !toMaildir ? &outputs : nullptr,
                                        maildir.get(),
                                        outputDir ? &*outputDir : nullptr,
                                        &inputs.roots};
  // Must be declared before the Writer, whose callback refers to it and may be called for as long
  // as the Writer lives.
  pstfdump::ProgressLine progress(inputs.files);
  // Standard output may be the same terminal: the progress line is taken off it for each write.
  const bool sameTerminal = progress.enabled() && isatty(STDOUT_FILENO) == 1;
  pstfdump::Writer out(STDOUT_FILENO, sameTerminal ? pstfdump::Writer::Around(
                                                         [&](const std::function<void()>& write) {
                                                           progress.Around(write);
                                                         })
                                                   : pstfdump::Writer::Around());
  // Standard output carries one table for all files, so its header is written once, ahead of every
  // row. With --check the output is no table and gets none.
  if (options.format == pstfdump::Format::Csv && !toFiles && !options.check) {
    out.out() += pstf::convert::TableHeader(fields);
  }
  int status = pstfdump::kExitOk;
  bool notes = false;
  // The first function does the work of a file and may run on several threads; the second takes
  // the finished results. It changes `status` and `notes` without a lock, so it must be called for
  // one file at a time.
  pstfdump::RunInOrder(
      inputs.files.size(), pstfdump::JobsWithinDescriptorLimit(options.jobs), out,
      [&](size_t i, pstfdump::Writer& writer) {
        return pstfdump::DumpFile(inputs.files[i], i, context, writer, progress);
      },
      [&](size_t i, pstfdump::FileResult& result) {
        notes = notes || result.notes > 0;
        // Conversion remarks are shown only for a file that came through whole; otherwise its
        // error line stands alone.
        if (!result.remarks.empty() && result.error.empty() && result.withheld.empty() &&
            !options.quiet) {
          out.Flush();
          progress.Around([&] { Write(result.remarks, stderr); });
        }
        std::string lines = result.error;
        if (!result.withheld.empty()) {
          // Output made ahead of its turn that could not be kept whole is left out, as a file that
          // cannot be read is: the json formats give its object of "file" and "error".
          if (!result.cutShort) {
            // If part of the output has already gone out, an error object would land in the middle
            // of it, so only the line on standard error tells of the failure.
            pstfdump::RenderFailure(inputs.files[i], result.withheld, context, out);
          }
          lines +=
              "pstfdump: " + pstfdump::ShownName(inputs.files[i]) + ": " + result.withheld +
              (result.cutShort ? " (its output is cut short there)" : " (its output is left out)") +
              "\n";
        }
        if (lines.empty()) return;
        // Set before the test for -q, which silences the lines but must not change the exit
        // status.
        status = pstfdump::kExitFailure;
        if (options.quiet) return;
        // What was written for the files before goes out before the line that follows them.
        out.Flush();
        progress.Around([&] { Write(lines, stderr); });
      });
  // The last flush may still go through progress.Around, so it comes before Stop; and only after
  // it does failed() cover all of the output.
  out.Flush();
  progress.Stop();
  if (out.failed()) {
    std::fprintf(stderr, "pstfdump: cannot write to standard output: %s\n",
                 std::strerror(out.error()));
    return pstfdump::kExitFailure;
  }
  // A failure outranks notes: one unreadable file and a note in another give status 1, not 3.
  if (status == pstfdump::kExitOk && options.check && notes) return pstfdump::kExitNotes;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Installed before the first allocation of the run; operator new calls it on whichever thread
  // fails. The catch below covers a bad_alloc thrown without the handler being called, as for an
  // impossible array size.
  std::set_new_handler(&OutOfMemory);
  // Comes before any output is opened, so that no temporary file exists while the signals are
  // still unhandled.
  pstfdump::RemoveTemporaryFilesOnSignals();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  }
}
