// pstf_perf: one measured run, for figures a timing loop cannot give.
//
//   pstf_perf run SUBJECT mail|ascii|tags KB [MB]
//       One reader over one corpus (KB: the read buffer), with the tally routines the benchmarks
//       time, inside PstfPerfMeasured, the only function callgrind counts in
//       bench/instructions.sh. SUBJECT: filter, floor (the unrolled layout, the fastest here),
//       floor_LAYOUT for each layout of bench/floor.h, calls_only or expat. Prints the bytes and
//       the tally. A corpus may also be elements_KIND, a document of one kind of element
//       (bench/elements.h).
//       A corpus may also be file:PATH, a document read whole from PATH.
//   pstf_perf count mail|ascii|tags [MB]
//       The elements of each kind in a corpus.
//   pstf_perf dump mail|ascii|tags [MB]
//       The corpus's bytes on standard output, to make variants of it from.
//   pstf_perf stream BYTES [KB]
//       BYTES of repeated mail corpus from a GeneratedFile through one instance and one
//       VwStreamRead. Prints the time per byte and the peak resident set (getrusage maxrss).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "elements.h"
#include "harness.h"
#include "tq/host/instance.h"
#include "tq/standin/switches.h"

namespace {

using tq::bench::FloorKind;
using tq::bench::Outcome;
using tq::bench::Routines;
using tq::bench::Workload;
using tq::testkit::CallChecksum;
using tq::testkit::CorpusKind;

int Usage() {
  std::fprintf(stderr,
               "usage: pstf_perf run filter|floor|floor_LAYOUT|calls_only|expat "
               "mail|ascii|tags KB [MB]\n"
               "       pstf_perf count mail|ascii|tags [MB]\n"
               "       pstf_perf dump mail|ascii|tags [MB]\n"
               "       pstf_perf stream BYTES [KB]\n");
  return 2;
}

long MaxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The generated corpus a name stands for, or false for any other name.
bool CorpusOf(const std::string& name, CorpusKind* kind) {
  for (CorpusKind k : {CorpusKind::Mail, CorpusKind::Ascii, CorpusKind::Tags}) {
    if (name == tq::testkit::CorpusName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

std::string ReadWhole(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) != 0;) bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

struct Block {
  std::string bytes;
};

void FillRepeated(int64_t offset, uint8_t* out, uint32_t length, void* context) {
  const std::string& b = static_cast<Block*>(context)->bytes;
  const uint64_t size = b.size();
  uint64_t at = static_cast<uint64_t>(offset) % size;
  while (length > 0) {
    const uint64_t n = size - at < length ? size - at : length;
    std::memcpy(out, b.data() + at, n);
    out += n;
    length -= static_cast<uint32_t>(n);
    at = 0;
  }
}

// The subjects by name: the filter (0), the floor layouts (1 + their index), calls_only, expat.
constexpr int kFilter = 0, kCallsOnly = 100, kExpat = 101;

int SubjectOf(const std::string& name) {
  if (name == "filter") return kFilter;
  if (name == "floor") return 1 + static_cast<int>(FloorKind::DenseUnrolled);
  if (name == "calls_only") return kCallsOnly;
  if (name == "expat") return kExpat;
  for (FloorKind kind : tq::bench::kFloorKinds) {
    if (name == std::string("floor_") + FloorName(kind)) return 1 + static_cast<int>(kind);
  }
  return -1;
}

}  // namespace

// A plain C name, so callgrind can be told to count inside it alone.
extern "C" __attribute__((noinline)) void PstfPerfMeasured(Workload* w, int subject, uint32_t kb,
                                                           Outcome* out) {
  switch (subject) {
    case kFilter: *out = w->RunFilter(kb, Routines::Tally); break;
    case kCallsOnly: *out = w->RunCallsOnly(kb, Routines::Tally); break;
    case kExpat: *out = w->RunExpat(Routines::Tally); break;
    default: *out = w->RunFloor(static_cast<FloorKind>(subject - 1), kb, Routines::Tally); break;
  }
}

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  std::string error;
  // The first build PSTF_BENCH_FILTERS names, or the one beside the program.
  auto filter = tq::host::Filter::Load(tq::bench::FilterPaths()[0], &error);
  if (!filter) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string mode = argv[1];

  if (mode == "run") {
    if (argc < 5) return Usage();
    const std::string s = argv[2], c = argv[3];
    const int subject = SubjectOf(s);
    const uint32_t kb = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    const size_t mb = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 4;
    CorpusKind kind = CorpusKind::Mail;
    const bool corpus = CorpusOf(c, &kind);
    // Else a document of one kind of element, or one read from a file.
    const std::string document = c.rfind("elements_", 0) == 0
                                     ? tq::bench::ElementDocument(c.substr(9), mb << 20)
                                 : c.rfind("file:", 0) == 0 ? ReadWhole(c.substr(5))
                                                            : "";
    if (subject < 0 || (!corpus && document.empty())) return Usage();
    Workload w = corpus ? Workload(*filter, kind, mb << 20) : Workload(*filter, c, document);
    TqUtilSetReadBufferKb(kb);
    Outcome out;
    PstfPerfMeasured(&w, subject, kb, &out);
    // The corpora write every `<` of their text as an entity, so each `<` opens a tag.
    const auto tags = std::count(w.document().begin(), w.document().end(), '<');
    std::printf("subject=%s corpus=%s kb=%u bytes=%zu tags=%td tally=%016" PRIx64 "\n", s.c_str(),
                c.c_str(), kb, w.document().size(), tags, out.tally.sum);
    return 0;
  }

  if (mode == "count") {
    // The elements of each kind in a corpus, as the read loop tells them apart.
    const std::string c = argv[2];
    CorpusKind kind;
    if (!CorpusOf(c, &kind)) return Usage();
    const Workload w(*filter, kind, (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4) << 20);
    const tq::bench::ElementCounts n = tq::bench::CountElements(w.document());
    std::printf("corpus=%s bytes=%zu plain=%" PRIu64 " line_end=%" PRIu64 " tab=%" PRIu64
                " entity=%" PRIu64 " two_byte=%" PRIu64 " three_byte=%" PRIu64 " other=%" PRIu64
                " tag=%" PRIu64 "\n",
                c.c_str(), w.document().size(), n.plain, n.lineEnd, n.tab, n.entity, n.twoByte,
                n.threeByte, n.other, n.tag);
    // The tags by what they are, as the corpora write them.
    for (const char* tag : {"<begin_tag ", "<end_tag>", "<p>", "</p>"}) {
      size_t count = 0;
      for (size_t at = w.document().find(tag); at != std::string::npos;
           at = w.document().find(tag, at + 1))
        ++count;
      std::printf("%s %zu\n", tag, count);
    }
    return 0;
  }

  if (mode == "dump") {
    // A corpus as the benchmarks read it, for making variants of it by hand.
    const std::string c = argv[2];
    CorpusKind kind;
    if (!CorpusOf(c, &kind)) return Usage();
    const Workload w(*filter, kind, (argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 4) << 20);
    std::fwrite(w.document().data(), 1, w.document().size(), stdout);
    return 0;
  }

  if (mode == "stream") {
    const int64_t bytes = std::strtoll(argv[2], nullptr, 10);
    const uint32_t kb = argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 2;
    Block block{tq::testkit::MakeCorpus({CorpusKind::Mail, 1u << 20, tq::testkit::Markup::Filter, 1,
                                         tq::testkit::TypeNames(*filter)})};
    tq::host::GeneratedFile file(bytes, &FillRepeated, &block);
    TqUtilSetReadBufferKb(kb);
    CallChecksum sum;
    auto instance = tq::host::Instance::Create(*filter, nullptr, &error);
    if (!instance) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    tq::testkit::InstallChecksum(*instance, &sum);
    const auto t0 = std::chrono::steady_clock::now();
    instance->Open(file.file());
    instance->Section();
    instance->Read();
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    std::printf("stream bytes=%" PRId64
                " kb=%u ns_per_byte=%.3f maxrss_kb=%ld host_position=%" PRId64 " checksum=%s\n",
                bytes, kb, ns / static_cast<double>(bytes), MaxRssKb(), file.position(),
                tq::bench::Describe(sum).c_str());
    return file.position() == bytes ? 0 : 1;
  }
  return Usage();
}
