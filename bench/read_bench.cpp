// Reading speed of the filter beside the floor and a peer parser, over generated corpora.
//
// Before any figure is printed the three readers' call checksums are compared for every corpus and
// buffer size; the binary fails when they disagree. Each BM_ratio benchmark times the filter, the
// floor and the peer in turn within every iteration and reports the medians and their ratios, so
// the ratios hold on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"

namespace {

using tq::bench::Workload;
using tq::testkit::CallChecksum;
using tq::testkit::CorpusKind;

// A workload with the checksum its readers must reproduce; main fills in expected only after the
// readers have agreed.
struct Corpus {
  std::unique_ptr<Workload> work;
  CallChecksum expected;
};

// Registered benchmarks keep pointers to these elements, so the vector must not grow once
// registration has begun.
std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora;
  return corpora;
}

double Now() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes a copy, so sorting leaves the caller's samples in order. An even count averages the middle
// two: 1, 2, 4, 10 gives 3. The input must not be empty.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

enum class Subject { Filter, Floor, Expat };

CallChecksum Run(Workload& w, Subject s, uint32_t kb) {
  switch (s) {
    case Subject::Filter: return w.RunFilter(kb);
    case Subject::Floor: return w.RunFloor(kb);
    case Subject::Expat: return w.RunExpat();
  }
  return {};
}

void BM_read(benchmark::State& state, Corpus* c, Subject subject, uint32_t kb) {
  Workload& w = *c->work;
  // The size of the filter's document serves for expat as well, although its XML differs in
  // length, so that figures per byte share one divisor.
  const double bytes = static_cast<double>(w.document().size());
  double ns = 0;
  CallChecksum last;
  for (auto _ : state) {
    const double t0 = Now();
    last = Run(w, subject, kb);
    ns += Now() - t0;
    benchmark::DoNotOptimize(last);
  }
  // Compared once, after the loop, so the check stays out of the measured time; it covers the last
  // run only.
  if (!(last == c->expected)) state.SkipWithError("checksum differs from the other readers");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.document().size()));
  // For example, 83886080 ns over 10 iterations of a 4 MiB document is 2 ns per byte.
  state.counters["ns_per_byte"] = ns / (bytes * static_cast<double>(state.iterations()));
}

// The filter, the floor and the peer in turn in every iteration; medians and ratios.
void BM_ratio(benchmark::State& state, Corpus* c, uint32_t kb) {
  Workload& w = *c->work;
  const double bytes = static_cast<double>(w.document().size());
  std::vector<double> filter, floor, expat;
  bool same = true;
  for (auto _ : state) {
    double t0 = Now();
    // After a mismatch the && skips all further reads, so later samples no longer time a reader;
    // the error set after the loop marks the whole benchmark as failed.
    same = same && w.RunFilter(kb) == c->expected;
    double t1 = Now();
    same = same && w.RunFloor(kb) == c->expected;
    double t2 = Now();
    same = same && w.RunExpat() == c->expected;
    double t3 = Now();
    filter.push_back((t1 - t0) / bytes);
    floor.push_back((t2 - t1) / bytes);
    expat.push_back((t3 - t2) / bytes);
  }
  if (!same) state.SkipWithError("checksum differs from the other readers");
  const double f = Median(filter), fl = Median(floor), e = Median(expat);
  // Each iteration reads the document three times, once per reader.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.document().size() * 3));
  state.counters["filter_ns_per_byte"] = f;
  state.counters["floor_ns_per_byte"] = fl;
  state.counters["expat_ns_per_byte"] = e;
  // A ratio of medians, where above 1 means the filter is slower: 3 ns against a floor of 1.5
  // gives 2, and against 6 for expat 0.5.
  state.counters["filter/floor"] = f / fl;
  state.counters["filter/expat"] = f / e;
}

}  // namespace

int main(int argc, char** argv) {
  // Removes the library's own flags from argv before anything else runs.
  benchmark::Initialize(&argc, argv);
  size_t mb = 4;
  if (const char* env = std::getenv("PSTF_BENCH_MB")) mb = std::strtoul(env, nullptr, 10);
  // A value that strtoul cannot read comes back as 0 and ends up as 1 MiB, while an unset variable
  // keeps the 4.
  if (mb == 0) mb = 1;

  std::string error;
  auto filter = tq::host::Filter::Load(tq::host::Filter::DefaultPath(), &error);
  if (!filter) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::vector<Workload*> all;
  for (CorpusKind kind : {CorpusKind::Mail, CorpusKind::Ascii, CorpusKind::Tags}) {
    Corpora().push_back({std::make_unique<Workload>(*filter, kind, mb << 20), {}});
    // The workload lives on the heap, so this pointer stays valid when the next push_back moves
    // the Corpus elements.
    all.push_back(Corpora().back().work.get());
  }
  // These are the buffer sizes registered below; a new size belongs in both places.
  if (!tq::bench::ChecksumsAgree(all, {2, 64})) {
    std::fprintf(stderr,
                 "\n*** FAILED: the filter, the floor and expat made different calls; "
                 "no figure is printed ***\n");
    return 1;
  }
  std::fprintf(stderr, "checksums agree: filter, floor and expat made the same calls\n");
  for (Corpus& c : Corpora()) {
    // Any reader could supply this, as all three have just agreed; expat needs no buffer size.
    c.expected = c.work->RunExpat();
    const std::string name = tq::testkit::CorpusName(c.work->kind());
    benchmark::RegisterBenchmark(("BM_ratio/" + name + "/2k").c_str(), BM_ratio, &c, 2u);
    benchmark::RegisterBenchmark(("BM_read/filter/" + name + "/2k").c_str(), BM_read, &c,
                                 Subject::Filter, 2u);
    benchmark::RegisterBenchmark(("BM_read/filter/" + name + "/64k").c_str(), BM_read, &c,
                                 Subject::Filter, 64u);
    benchmark::RegisterBenchmark(("BM_read/floor/" + name + "/2k").c_str(), BM_read, &c,
                                 Subject::Floor, 2u);
    benchmark::RegisterBenchmark(("BM_read/floor/" + name + "/64k").c_str(), BM_read, &c,
                                 Subject::Floor, 64u);
    // Run ignores the size for expat, hence the 0 and a name without one.
    benchmark::RegisterBenchmark(("BM_read/expat/" + name).c_str(), BM_read, &c, Subject::Expat,
                                 0u);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
