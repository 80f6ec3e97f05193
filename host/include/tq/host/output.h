// The host's nine output routines, a recorder that keeps every call, and scripted break answers.
//
// The routines are plain functions that hand each call to the sink active on the calling thread;
// an Instance makes its sink active for the duration of each call into the filter, so the user
// words stay free for whatever the host wants to pass.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tq_pstf.h"

namespace tq::host {

struct FilterExports;

struct OutputCall {
  uint16_t id = 0;
  // The routine's own arguments, before the user words. For SO_FIELDBEGIN the third is the value
  // held in the markCode cell during the call (the address itself is not kept).
  int64_t args[3] = {0, 0, 0};
  uintptr_t user1 = 0;
  uintptr_t user2 = 0;
  bool operator==(const OutputCall&) const = default;
};

// How a described line writes an argument.
enum class ArgForm : uint8_t { Decimal, Hex };

// One of the nine output routines a host installs: all that a renderer or an installer needs to
// know about it.
struct OutputRoutine {
  uint16_t id;
  const char* name;    // as hosts know it: "SO_CHAR"
  uint8_t argCount;    // the routine's own arguments (OutputCall::args), before the user words
  ArgForm forms[3];    // how Describe writes each of them
  SoRoutine recorder;  // the host library's routine: hands each call to the active sink
};

// The nine, in the order hosts install them.
extern const std::array<OutputRoutine, 9> kOutputRoutines;
// The routine with `id`, or null for an id that is none of the nine.
const OutputRoutine* FindOutputRoutine(uint16_t id);
// Its name, or "SO_UNKNOWN".
const char* OutputName(uint16_t id);

// One line for a call, e.g. `SO_CHAR 0x41`, without the user words.
std::string Describe(const OutputCall& call);
// One line for each call.
std::vector<std::string> Describe(std::span<const OutputCall> calls);

// True when the last break among `calls` is BREAK_END: a read that made them ended the document.
bool EndsDocument(std::span<const OutputCall> calls);

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Receives every call; the answer is the routine's result (read by the filter for SO_BREAK only).
  virtual int32_t OnCall(const OutputCall& call) = 0;
};

// Which sink the routines report to on this thread; restores the previous one when it goes.
class SinkScope {
 public:
  explicit SinkScope(OutputSink* sink);
  ~SinkScope();
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  OutputSink* previous_;
};

// The recorder routine for `id` (one of kOutputRoutines), as VwSetSoRtn takes it; null for another.
SoRoutine RoutineFor(uint16_t id);
// Installs all nine recorder routines into an instance.
void InstallRoutines(const FilterExports& filter, PstfProc* proc);

// The answers a host's break routine gives.
class BreakScript {
 public:
  using Callback = std::function<int32_t(int32_t kind, uint64_t index)>;
  BreakScript() = default;
  static BreakScript Fixed(int32_t answer);
  // Answers in turn, then `then` for every later break.
  static BreakScript PerCall(std::vector<int32_t> answers, int32_t then = 0);
  // Answers `paragraph` to BREAK_PARA and `end` to BREAK_END.
  static BreakScript ByKind(int32_t paragraph, int32_t end);
  static BreakScript With(Callback callback);

  int32_t Answer(int32_t kind);
  uint64_t breaks() const { return index_; }

 private:
  Callback callback_;
  std::vector<int32_t> answers_;
  int32_t fixed_ = 0;
  uint64_t index_ = 0;
};

// Keeps every call in order.
class Recorder : public OutputSink {
 public:
  std::vector<OutputCall> calls;
  BreakScript breaks;
  // Runs inside each routine, after the call is recorded (e.g. to look at the instance).
  std::function<void(const OutputCall&)> onCall;

  int32_t OnCall(const OutputCall& call) override;

  // The SO_CHAR values in order.
  std::u16string Text() const;
};

}  // namespace tq::host
