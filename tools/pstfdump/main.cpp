// pstfdump: shows what the filter makes of each file.
#include <cstdio>
#include <set>
#include <string>

#include "convert/field_choice.h"
#include "convert/output_file.h"
#include "convert/table_rows.h"
#include "dump_file.h"
#include "options.h"
#include "progress.h"
#include "runner.h"
#include "tq/host/filter.h"
#include "tq/host/standin.h"
#include "utf.h"
#include "version_info.h"

namespace {

// A path without a slash would make the loader search its directories; the user means a file.
std::string FilterPath(const std::string& given) {
  if (given.empty()) return tq::host::Filter::DefaultPath();
  if (given.find('/') == std::string::npos) return "./" + given;
  return given;
}

void Write(const std::string& bytes, std::FILE* stream) {
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
  const pstfdump::ParsedCommandLine parsed = pstfdump::ParseCommandLine(argc, argv);
  if (!parsed.options) return parsed.exitCode;
  const pstfdump::Options& options = *parsed.options;

  std::string error;
  const auto filter = tq::host::Filter::Load(FilterPath(options.filterPath), &error);
  if (!filter) {
    Write("pstfdump: " + pstfdump::PrintableLine(error) + "\n", stderr);
    return 1;
  }
  if (options.version) {
    Write(pstfdump::VersionReport(*filter), stdout);
    if (options.files.empty()) return 0;
  }
  const PstfInitBlock& types = *filter->exports().PSTFInit;
  if (options.listFields) {
    Write(pstfdump::ListFieldTypes(types), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
  }
  pstfdump::FieldChoice fields;
  if (options.fields) {
    std::string fieldsError;
    auto chosen = pstfdump::ParseFieldList(*options.fields, types, &fieldsError);
    if (!chosen) {
      Write("pstfdump: " + pstfdump::PrintableLine(fieldsError) +
                "\nRun pstfdump --help for usage.\n",
            stderr);
      return 2;
    }
    fields = std::move(*chosen);
  } else if (options.format == pstfdump::Format::Csv) {
    fields = pstfdump::DefaultTableColumns();
  }
  const bool toFiles = !options.outputDir.empty();
  if (options.format == pstfdump::Format::Csv && !toFiles) {
    Write(pstfdump::TableHeader(fields), stdout);
  }

  // Process-wide, and the same for every file.
  if (options.bufferKb) TqUtilSetReadBufferKb(*options.bufferKb);

  const pstfdump::RenderContext context{*filter, options, options.files.size() > 1 && !toFiles,
                                        fields, toFiles};
  std::set<std::string> written;  // outputs of this run: a later input of the same name fails
  pstfdump::ProgressLine progress(options.files.size());
  int status = 0;
  pstfdump::RunInOrder(
      options.files.size(), options.jobs,
      [&](size_t i) { return pstfdump::DumpFile(options.files[i], context); },
      [&](size_t i, pstfdump::FileResult& result) {
        // Standard output may be the same terminal: the progress line goes before anything is
        // written, and what was written is on the screen before the line is drawn again.
        progress.Clear();
        if (toFiles && result.error.empty()) {
          std::string why;
          const std::string path =
              pstfdump::OutputPath(options.files[i], std::string(), options.outputDir,
                                   pstfdump::OutputExtension(options.format), &why);
          if (path.empty()) {
            result.error =
                "pstfdump: " + pstfdump::PrintableLine(options.files[i] + ": " + why) + "\n";
          } else if (!written.insert(path).second) {
            result.error = "pstfdump: " +
                           pstfdump::PrintableLine(options.files[i] + ": " + path +
                                                   " is the output of an earlier file") +
                           "\n";
          } else if (std::string e = pstfdump::WriteOutputFile(path, result.out, options.force);
                     !e.empty()) {
            result.error = "pstfdump: " + pstfdump::PrintableLine(e) + "\n";
          }
          result.out.clear();
        }
        Write(result.out, stdout);
        if (progress.enabled() || !result.error.empty()) std::fflush(stdout);
        if (!result.error.empty()) {
          Write(result.error, stderr);
          status = 1;
        }
      },
      progress.enabled()
          ? [&](size_t done, int64_t bytes, bool last) { progress.Update(done, bytes, last); }
          : std::function<void(size_t, int64_t, bool)>());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("pstfdump: cannot write to standard output\n", stderr);
    return 1;
  }
  return status;
}
