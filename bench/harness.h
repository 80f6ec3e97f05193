// The three readers of one document that the benchmarks set side by side, all making the same
// host calls into the checksum routines:
//   filter: libtq_pstf.so through the host library, over a memory HostFile;
//   floor:  the least any reader must do: the same bytes copied in blocks of the buffer size, and
//           one indirect call per output call with arguments precomputed from a filter run;
//   expat:  the same content as well-formed XML through expat, whose handlers decode UTF-8 runs
//           to 16-bit units, look type names up in a table and send line ends as breaks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tq/host/filter.h"
#include "tq/host/host_file.h"
#include "tq/testkit/checksum.h"
#include "tq/testkit/corpus.h"

namespace tq::bench {

// One output call as the floor makes it.
struct FloorCall {
  uint16_t id;
  int32_t a0;
  int32_t a1;
  int32_t a2;
};

class Workload {
 public:
  Workload(const host::Filter& filter, testkit::CorpusKind kind, size_t bytes);
  Workload(const Workload&) = delete;
  Workload& operator=(const Workload&) = delete;
  ~Workload();

  const std::string& document() const { return document_; }
  const std::string& xml() const { return xml_; }
  testkit::CorpusKind kind() const { return kind_; }
  size_t calls() const { return floor_.size(); }

  testkit::CallChecksum RunFilter(uint32_t bufferKb);
  testkit::CallChecksum RunFloor(uint32_t bufferKb) const;
  testkit::CallChecksum RunExpat() const;

 private:
  struct TypeCodes;
  const host::Filter& filter_;
  testkit::CorpusKind kind_;
  std::string document_;
  std::string xml_;
  host::MemoryFile file_;
  std::vector<FloorCall> floor_;
  std::unique_ptr<TypeCodes> types_;
};

// Runs the filter and the floor at each of `bufferKbs`, and expat, over every workload and compares
// their checksums; prints one line per workload to stderr and returns false when any disagree.
bool ChecksumsAgree(std::vector<Workload*> workloads, const std::vector<uint32_t>& bufferKbs);

std::string Describe(const testkit::CallChecksum& sum);

}  // namespace tq::bench
