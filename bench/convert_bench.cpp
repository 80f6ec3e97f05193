// pstfdump's converters in-process: the bundled documents read through the document layer into
// each converting format, beside the same read into a handler that keeps nothing, in the same run.
//
//   BM_convert/read        the baseline: the filter and the document layer alone, without notes
//                          as the tool reads for the converters
//   BM_convert/FORMAT      the same read spooled as the tool spools it and written as FORMAT
// Each reports bytes processed per second; vs_read is the baseline's time over the format's
// (1.0: converting costs nothing beyond reading; 0.5: twice the time), the median of pairs run one
// right after the other.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "convert/field_choice.h"
#include "convert/mail_document.h"
#include "convert/message_writer.h"
#include "convert/table_rows.h"
#include "tq/host/document.h"
#include "tq/host/filter.h"
#include "tq/host/stream_file.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ReadFile(const char* path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.append(block, n);
    std::fclose(f);
  }
  return bytes;
}

const std::vector<std::string>& Documents() {
  static const std::vector<std::string> docs = [] {
    std::vector<std::string> d;
    for (const char* name : {"short", "quarterly-review", "ferry-booking", "delivery-report"}) {
      d.push_back(ReadFile((std::string(PSTF_BENCH_EXAMPLES) + "/" + name + ".pstf").c_str()));
    }
    return d;
  }();
  return docs;
}

const tq::host::Filter& LoadedFilter() {
  static const std::unique_ptr<tq::host::Filter> filter = [] {
    std::string error;
    auto f = tq::host::Filter::Load(PSTF_BENCH_FILTER, &error);
    if (!f) std::fprintf(stderr, "convert_bench: %s\n", error.c_str());
    return f;
  }();
  return *filter;
}

enum class Kind { Read, Eml, Mbox, Csv };

// Reads every bundled document once and converts it; the bytes written, so nothing is optimised
// away.
size_t ConvertAll(Kind kind) {
  static const pstf::convert::FieldChoice everything;
  static const pstf::convert::FieldChoice columns = pstf::convert::DefaultTableColumns();
  size_t written = 0;
  // As the tool reads for these formats: without notes.
  tq::host::DocumentOptions options;
  options.notes = false;
  for (const std::string& doc : Documents()) {
    auto file = tq::host::StreamFile::FromBytes(doc);
    if (kind == Kind::Read) {
      tq::host::DocumentHandler nothing;
      written += tq::host::StreamDocument(LoadedFilter(), *file, nothing, options).characters;
      continue;
    }
    pstf::convert::MailCollector collector;
    tq::host::StreamDocument(LoadedFilter(), *file, collector, options);
    const pstf::convert::SpooledMail& mail = collector.End();
    std::string out;
    pstf::convert::StringSink sink(out);
    switch (kind) {
      case Kind::Eml: pstf::convert::MessageWriter(mail, everything, "\r\n").Write(sink); break;
      case Kind::Mbox: pstf::convert::WriteMboxMessage(sink, mail, everything); break;
      default: pstf::convert::WriteTableRow(sink, "doc.pstf", mail, columns); break;
    }
    written += out.size();
  }
  return written;
}

double Seconds(Kind kind, size_t* written) {
  const auto start = Clock::now();
  *written = ConvertAll(kind);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_convert(benchmark::State& state, Kind kind) {
  size_t bytes = 0;
  for (const std::string& d : Documents()) bytes += d.size();
  std::vector<double> ratios;
  for (auto _ : state) {
    size_t written = 0;
    const double baseline = kind == Kind::Read ? 0 : Seconds(Kind::Read, &written);
    const double seconds = Seconds(kind, &written);
    benchmark::DoNotOptimize(written);
    state.SetIterationTime(seconds);
    if (kind != Kind::Read && seconds > 0) ratios.push_back(baseline / seconds);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_read"] = ratios[ratios.size() / 2];
  }
}

BENCHMARK_CAPTURE(BM_convert, read, Kind::Read)->UseManualTime();
BENCHMARK_CAPTURE(BM_convert, eml, Kind::Eml)->UseManualTime();
BENCHMARK_CAPTURE(BM_convert, mbox, Kind::Mbox)->UseManualTime();
BENCHMARK_CAPTURE(BM_convert, csv, Kind::Csv)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
