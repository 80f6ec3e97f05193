/*
 * Drives one filter instance through the exported entry points, from allocation to release. Create
 * allocates the proc, makes the local-up call, registers the output routines and sets the user
 * words; the stream calls then all work on that proc. Section and Read make the instance's sink
 * active while the filter runs, which is how the output routines find it.
 */
#include "tq/host/instance.h"

namespace tq::host {

std::unique_ptr<Instance> Instance::Create(const Filter& filter, OutputSink* sink,
                                           std::string* error, uintptr_t user1, uintptr_t user2) {
  const FilterExports& f = filter.exports();
  PstfProc* proc = f.VwAllocProc();
  if (proc == nullptr) {
    if (error) *error = filter.path() + ": the filter could not allocate an instance";
    return nullptr;
  }
  void* cell = nullptr;
  f.VwLocalUp(proc, &cell, proc);
  InstallRoutines(f, proc);
  f.VwSetUser(user1, user2, proc);
  return std::unique_ptr<Instance>(new Instance(f, proc, sink));
}

Instance::Instance(const FilterExports& filter, PstfProc* proc, OutputSink* sink)
    : filter_(filter), proc_(proc), sink_(sink) {}

// Close still hands the proc to the filter, so it has to come before the proc is freed.
Instance::~Instance() {
  if (open_) Close();
  filter_.VwFreeProc(proc_);
}

int32_t Instance::Open(HostFile* file, uint32_t fileId) {
  const int32_t result = filter_.VwStreamOpen(file, fileId, nullptr, &openRecord, proc_);
  open_ = true;  // a failed open still wants its close
  return result;
}

int32_t Instance::Section() {
  SinkScope scope(sink_);
  return filter_.VwStreamSection(nullptr, proc_);
}

int32_t Instance::Read() {
  SinkScope scope(sink_);
  return filter_.VwStreamRead(nullptr, proc_);
}

// Tell and Seek open no SinkScope: a routine called from them reaches whatever sink is already
// active on this thread, or none.
int32_t Instance::Tell() { return filter_.VwStreamTell(nullptr, proc_); }
int32_t Instance::Seek() { return filter_.VwStreamSeek(nullptr, proc_); }

void Instance::Close() {
  filter_.VwStreamClose(nullptr, proc_);
  open_ = false;
}

PstfSaveData Instance::GetData() const {
  PstfSaveData data;
  filter_.VwGetData(&data, proc_);
  return data;
}

void Instance::SetData(const PstfSaveData& data) { filter_.VwSetData(&data, proc_); }

void Instance::SetUser(uintptr_t user1, uintptr_t user2) { filter_.VwSetUser(user1, user2, proc_); }

void Instance::SetRoutine(uint32_t id, SoRoutine routine) {
  filter_.VwSetSoRtn(id, routine, proc_);
}

void Instance::LocalUp() {
  void* cell = nullptr;
  filter_.VwLocalUp(proc_, &cell, proc_);
}

}  // namespace tq::host
