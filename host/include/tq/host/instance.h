// One filter instance, owned from VwAllocProc to VwFreeProc, with the host's call sequence.
#pragma once

#include <memory>
#include <string>

#include "tq/host/filter.h"
#include "tq/host/output.h"

namespace tq::host {

class Instance {
 public:
  // VwAllocProc, VwLocalUp, the nine routines and VwSetUser(user1, user2). Null when VwAllocProc
  // gives no instance; `error` then says so.
  static std::unique_ptr<Instance> Create(const Filter& filter, OutputSink* sink,
                                          std::string* error, uintptr_t user1 = 0,
                                          uintptr_t user2 = 0);
  ~Instance();  // VwStreamClose when open, then VwFreeProc
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  int32_t Open(HostFile* file, uint32_t fileId = 0);
  int32_t Section();
  int32_t Read();
  int32_t Tell();
  int32_t Seek();
  void Close();

  PstfSaveData GetData() const;
  void SetData(const PstfSaveData& data);
  void SetUser(uintptr_t user1, uintptr_t user2);
  void SetRoutine(uint32_t id, SoRoutine routine);
  void LocalUp();

  PstfProc* proc() const { return proc_; }
  const FilterExports& filter() const { return filter_; }
  OutputSink* sink() const { return sink_; }
  void set_sink(OutputSink* sink) { sink_ = sink; }
  bool open() const { return open_; }
  // The host's open record, which VwStreamOpen writes STREAM_CODE into.
  PstfOpenRecord openRecord{};

 private:
  Instance(const FilterExports& filter, PstfProc* proc, OutputSink* sink);
  const FilterExports& filter_;
  PstfProc* proc_;
  OutputSink* sink_;
  bool open_ = false;
};

}  // namespace tq::host
