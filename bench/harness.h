// The three readers of one document that the benchmarks set side by side, all making the same
// host calls, into the checksum routines to show that they agree or into the tally routines to
// time them:
//   filter: libtq_pstf.so through the host library, over a memory HostFile;
//   floor:  the least any reader must do: the same bytes copied in blocks of the buffer size, and
//           one indirect call per output call with arguments precomputed from a filter run, in
//           each of the layouts of floor.h;
//   expat:  the same content as well-formed XML through expat, whose handlers decode UTF-8 runs
//           to 16-bit units, look type names up in a table and send line ends as breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "floor.h"
#include "routine_table.h"
#include "tq/host/filter.h"
#include "tq/host/host_file.h"
#include "tq/testkit/checksum.h"
#include "tq/testkit/corpus.h"
#include "tq/testkit/tally.h"

namespace tq::bench {

// What a run leaves in the routines' state: the checksum or the tally, whichever it called.
struct Outcome {
  testkit::CallChecksum checksum;
  testkit::CallTally tally;
  bool operator==(const Outcome&) const = default;
};

class Workload {
 public:
  Workload(const host::Filter& filter, testkit::CorpusKind kind, size_t bytes);
  // A document of the benchmark's own (bench/elements.h), which has no XML form: no expat.
  Workload(const host::Filter& filter, std::string name, std::string document);
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;
  ~Workload();

  const std::string& document() const { return document_; }
  const std::string& xml() const { return xml_; }
  const std::string& name() const { return name_; }
  bool hasXml() const { return !xml_.empty(); }

  // The filter the workload was made with, or another build of it.
  Outcome RunFilter(uint32_t bufferKb, Routines routines) {
    return RunFilter(filter_, bufferKb, routines);
  }
  Outcome RunFilter(const host::Filter& filter, uint32_t bufferKb, Routines routines);
  Outcome RunFloor(FloorKind kind, uint32_t bufferKb, Routines routines) const;
  Outcome RunCallsOnly(uint32_t bufferKb, Routines routines) const;
  Outcome RunExpat(Routines routines) const;

 private:
  struct TypeCodes;
  const host::Filter& filter_;
  std::string name_;
  std::string document_;
  std::string xml_;
  host::MemoryFile file_;
  std::unique_ptr<FloorCalls> floor_;
  std::unique_ptr<TypeCodes> types_;
};

// Runs each of `filters` and every floor at each of `bufferKbs`, and expat, over every workload
// with the checksum routines and compares their checksums; prints one line per workload to stderr
// and returns false when any disagree.
bool ChecksumsAgree(std::vector<Workload*> workloads, const std::vector<uint32_t>& bufferKbs,
                    const std::vector<const host::Filter*>& filters);

std::string Describe(const testkit::CallChecksum& sum);

// The builds of the filter a benchmark runs: the paths in PSTF_BENCH_FILTERS (`:` between them),
// or else the one the host library finds beside the program.
std::vector<std::string> FilterPaths();

}  // namespace tq::bench
