// Reading speed of the filter beside the floor and a peer parser, over generated corpora.
//
// Before any figure is printed the readers' call checksums are compared for every corpus and
// buffer size; the binary fails when they disagree. The timed runs call the tally routines, which
// cost next to nothing and do not set the pace (tq/testkit/tally.h), and each is checked to have
// given the same tally. Each BM_ratio benchmark times the filter, every floor layout, the
// calls-only reference and the peer in turn within every iteration, beginning each iteration
// with the next of them, and reports the medians and the ratios of times taken in the same
// iteration, the floor being the fastest layout, so the ratios hold on a busy machine. Across
// processes they still move (bench/compare.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "elements.h"
#include "harness.h"

namespace {

using tq::bench::Workload;
using tq::testkit::CorpusKind;

using tq::bench::FloorKind;
using tq::bench::Outcome;
using tq::bench::Routines;

struct Corpus {
  std::unique_ptr<Workload> work;
  Outcome expected;  // the tally
};

// Registered benchmarks keep pointers to these elements, so the vector must not grow once
// registration has begun.
std::vector<Corpus>& Corpora() {
  static std::vector<Corpus> corpora;
  return corpora;
}

// The builds of the filter that are timed (FilterPaths()): with more than one, the ratios time
// each in turn with the rest.
std::vector<std::unique_ptr<tq::host::Filter>>& Filters() {
  static std::vector<std::unique_ptr<tq::host::Filter>> filters;
  return filters;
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

// A reader as the benchmarks name it: the filter, one floor layout, the calls-only reference or
// the peer.
struct Subject {
  enum { Filter, Floor, CallsOnly, Expat } what;
  FloorKind floor = FloorKind::Dense;
  size_t filter = 0;  // which of Filters()
};

Outcome Run(Workload& w, Subject s, uint32_t kb) {
  switch (s.what) {
    case Subject::Filter: return w.RunFilter(*Filters()[s.filter], kb, Routines::Tally);
    case Subject::Floor: return w.RunFloor(s.floor, kb, Routines::Tally);
    case Subject::CallsOnly: return w.RunCallsOnly(kb, Routines::Tally);
    case Subject::Expat: return w.RunExpat(Routines::Tally);
  }
  return {};
}

void BM_read(benchmark::State& state, Corpus* c, Subject subject, uint32_t kb) {
  Workload& w = *c->work;
  const double bytes = static_cast<double>(w.document().size());
  double ns = 0;
  Outcome last;
  for (auto _ : state) {
    const double t0 = Now();
    last = Run(w, subject, kb);
    ns += Now() - t0;
    benchmark::DoNotOptimize(last);
  }
  if (subject.what != Subject::CallsOnly && !(last == c->expected))
    state.SkipWithError("tally differs from the other readers'");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.document().size()));
  state.counters["ns_per_byte"] = ns / (bytes * static_cast<double>(state.iterations()));
}

// Every reader in turn in every iteration; medians and ratios. The floor is the fastest layout by
// its median. Each iteration begins with the next reader of the list, so that none is always the
// one that runs after the peer parser (which leaves the caches and the branch predictors to the
// next in a state of its own): run first, the same build read up to 9% slower than its copy that
// ran second. A ratio is the median over the iterations of the two readers' times in the same
// iteration, which a change of the machine's pace from one iteration to the next moves less than
// it moves either time.
void BM_ratio(benchmark::State& state, Corpus* c, uint32_t kb) {
  Workload& w = *c->work;
  const double bytes = static_cast<double>(w.document().size());
  std::vector<Subject> subjects;
  for (size_t i = 0; i < Filters().size(); ++i) subjects.push_back({Subject::Filter, {}, i});
  for (FloorKind kind : tq::bench::kFloorKinds) subjects.push_back({Subject::Floor, kind});
  subjects.push_back({Subject::CallsOnly});
  if (w.hasXml()) subjects.push_back({Subject::Expat});
  const size_t n = subjects.size();
  std::vector<std::vector<double>> times(n);
  bool same = true;
  size_t first = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < n; ++k) {
      const size_t i = (first + k) % n;
      const double t0 = Now();
      const Outcome o = Run(w, subjects[i], kb);
      times[i].push_back((Now() - t0) / bytes);
      same = same && (subjects[i].what == Subject::CallsOnly || o == c->expected);
    }
    first = (first + 1) % n;
  }
  if (!same) state.SkipWithError("tally differs from the other readers'");
  // The paired ratio of readers i and j: the median of their times' ratios, iteration by iteration.
  const auto ratio = [&](size_t i, size_t j) {
    std::vector<double> r(times[i].size());
    for (size_t t = 0; t < r.size(); ++t) r[t] = times[i][t] / times[j][t];
    return Median(r);
  };
  std::vector<size_t> filters;
  size_t floor = n, callsOnly = n, expat = n;
  for (size_t i = 0; i < n; ++i) {
    const double t = Median(times[i]);
    if (subjects[i].what == Subject::Filter) {
      filters.push_back(i);
    } else if (subjects[i].what == Subject::Floor) {
      state.counters[std::string("floor_") + FloorName(subjects[i].floor) + "_ns_per_byte"] = t;
      if (floor == n || t < Median(times[floor])) floor = i;
    } else if (subjects[i].what == Subject::CallsOnly) {
      callsOnly = i;
    } else {
      expat = i;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.document().size() * n));
  for (size_t f = 0; f < filters.size(); ++f) {
    // The first build as `filter`, the others by their place in PSTF_BENCH_FILTERS.
    const std::string name = f == 0 ? "filter" : "filter" + std::to_string(f + 1);
    state.counters[name + "_ns_per_byte"] = Median(times[filters[f]]);
    state.counters[name + "/floor"] = ratio(filters[f], floor);
    if (expat != n) state.counters[name + "/expat"] = ratio(filters[f], expat);
    // Every build against the first, for comparing builds in one process.
    if (f != 0) state.counters[name + "/filter"] = ratio(filters[f], filters[0]);
  }
  state.counters["floor_ns_per_byte"] = Median(times[floor]);
  state.counters["calls_only_ns_per_byte"] = Median(times[callsOnly]);
  if (expat != n) state.counters["expat_ns_per_byte"] = Median(times[expat]);
  state.counters["floor/calls_only"] = ratio(floor, callsOnly);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  size_t mb = 4;
  if (const char* env = std::getenv("PSTF_BENCH_MB")) mb = std::strtoul(env, nullptr, 10);
  if (mb == 0) mb = 1;

  std::vector<const tq::host::Filter*> loaded;
  for (const std::string& path : tq::bench::FilterPaths()) {
    std::string error;
    auto filter = tq::host::Filter::Load(path, &error);
    if (!filter) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    std::fprintf(stderr, "filter%s: %s\n",
                 Filters().empty() ? "" : std::to_string(Filters().size() + 1).c_str(),
                 path.c_str());
    loaded.push_back(filter.get());
    Filters().push_back(std::move(filter));
  }
  std::vector<Workload*> all;
  for (CorpusKind kind : {CorpusKind::Mail, CorpusKind::Ascii, CorpusKind::Tags}) {
    Corpora().push_back({std::make_unique<Workload>(*loaded[0], kind, mb << 20), {}});
    all.push_back(Corpora().back().work.get());
  }
  // PSTF_BENCH_ELEMENTS=1: also the documents of one kind of element each.
  if (const char* env = std::getenv("PSTF_BENCH_ELEMENTS"); env != nullptr && *env == '1') {
    for (const char* kind : tq::bench::kElementKinds) {
      Corpora().push_back({std::make_unique<Workload>(*loaded[0], std::string("elements_") + kind,
                                                      tq::bench::ElementDocument(kind, mb << 20)),
                           {}});
      all.push_back(Corpora().back().work.get());
    }
  }
  // PSTF_BENCH_FILES: documents of one's own, read whole from each path (spaces between them),
  // each timed as a corpus named after its file.
  if (const char* env = std::getenv("PSTF_BENCH_FILES")) {
    std::istringstream paths(env);
    for (std::string path; paths >> path;) {
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      std::string name = path.substr(path.find_last_of('/') + 1);
      name = name.substr(0, name.find('.'));
      Corpora().push_back(
          {std::make_unique<Workload>(*loaded[0], name,
                                      std::string(std::istreambuf_iterator<char>(in), {})),
           {}});
      all.push_back(Corpora().back().work.get());
    }
  }
  if (!tq::bench::ChecksumsAgree(all, {2, 64}, loaded)) {
    std::fprintf(stderr,
                 "\n*** FAILED: the filter, the floor and expat made different calls; "
                 "no figure is printed ***\n");
    return 1;
  }
  std::fprintf(stderr, "checksums agree: filter, floor and expat made the same calls\n");
  for (Corpus& c : Corpora()) {
    c.expected = c.work->RunFloor(FloorKind::Dense, 2, Routines::Tally);
    const std::string name = c.work->name();
    benchmark::RegisterBenchmark(("BM_ratio/" + name + "/2k").c_str(), BM_ratio, &c, 2u);
    for (uint32_t kb : {2u, 64u}) {
      const std::string at = "/" + name + "/" + std::to_string(kb) + "k";
      benchmark::RegisterBenchmark(("BM_read/filter" + at).c_str(), BM_read, &c,
                                   Subject{Subject::Filter}, kb);
      for (FloorKind kind : tq::bench::kFloorKinds) {
        benchmark::RegisterBenchmark(
            (std::string("BM_read/floor_") + tq::bench::FloorName(kind) + at).c_str(), BM_read, &c,
            Subject{Subject::Floor, kind}, kb);
      }
    }
    if (c.work->hasXml()) {
      benchmark::RegisterBenchmark(("BM_read/expat/" + name).c_str(), BM_read, &c,
                                   Subject{Subject::Expat}, 0u);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
