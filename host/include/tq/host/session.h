// The host's whole call sequence over one document, as tests, tools, fuzzers and benchmarks run it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tq/host/filter.h"
#include "tq/host/host_file.h"
#include "tq/host/output.h"

namespace tq::host {

struct ReadChunk {
  int32_t result;      // what VwStreamRead returned
  PstfSaveData saved;  // the save data right after it
  size_t firstCall;    // index into Document::calls of the chunk's SO_READSTART
};

struct ReadOptions {
  BreakScript breaks;      // the break routine's answers
  bool textOutput = true;  // false: clear the text output flag through the save data after open
  uint32_t maxReads = 1u << 30;  // a bound on VwStreamRead calls, against a filter that never ends
  uintptr_t user1 = 0;
  uintptr_t user2 = 0;
  // For hosts that handle the calls as they come: each output call, and each read once it has
  // returned. With keepCalls false Document::calls stays empty, so that the memory a read takes
  // does not grow with the document's calls; ReadChunk::firstCall still counts every call.
  std::function<void(const OutputCall&)> onCall;
  std::function<void(const ReadChunk&)> onRead;
  bool keepCalls = true;
};

struct Document {
  bool ok = false;  // false: the instance or the stream could not be had
  std::string error;
  int32_t openResult = 0;
  std::vector<OutputCall> calls;  // every output call, SO_SECTIONSTART first
  std::vector<ReadChunk> chunks;  // one per VwStreamRead
};

class Instance;

// What ReadToEnd gives: the result of each VwStreamRead, and whether the last one ended the
// document.
struct ReadsToEnd {
  std::vector<int32_t> results;
  bool ended = false;
};

// Calls VwStreamRead until a read ends the document (its last break is BREAK_END, as `recorder`,
// the instance's sink, saw it), at most `maxReads` times.
ReadsToEnd ReadToEnd(Instance& instance, const Recorder& recorder, uint32_t maxReads);

// Allocate, install, open, section, read until a read ends with BREAK_END, close, free. The read
// buffer size is whatever the host's option says at the time (see tq/standin/switches.h).
Document ReadDocument(const Filter& filter, HostFile* file, ReadOptions options = {});

// The same over bytes in memory.
Document ReadBytes(const Filter& filter, const std::string& bytes, ReadOptions options = {});

}  // namespace tq::host
