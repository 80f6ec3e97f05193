/*
 * Turns the filter's output callbacks into uniform OutputCall records and hands them to the sink
 * active on the current thread. InstallRoutines registers one routine per id from a table; the
 * routines pack their arguments through Deliver, which finds the sink that a SinkScope has set.
 * Recorder stores the calls and takes its answers to breaks from a BreakScript. The same table
 * drives the text form that Describe gives, so ids, names and argument counts stay together.
 */
#include "tq/host/output.h"

#include <cstdio>

#include "tq/host/filter.h"

namespace tq::host {

namespace {

// Per thread, so filters running on different threads report to their own sinks.
thread_local OutputSink* tActive = nullptr;

// With no sink active the call is dropped and answered with 0. The sink's answer reaches the
// filter through RoutineBreak alone; the other routines return void.
int32_t Deliver(uint16_t id, int64_t a0, int64_t a1, int64_t a2, uintptr_t u1, uintptr_t u2) {
  OutputCall call;
  call.id = id;
  call.args[0] = a0;
  call.args[1] = a1;
  call.args[2] = a2;
  call.user1 = u1;
  call.user2 = u2;
  OutputSink* sink = tActive;
  return sink != nullptr ? sink->OnCall(call) : 0;
}

// noinline keeps each routine a real call target, as a host's would be.
#define TQ_ROUTINE extern "C" __attribute__((noinline))

TQ_ROUTINE void RoutineChar(uint16_t ch, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_CHAR, ch, 0, 0, u1, u2);
}
TQ_ROUTINE void RoutineLeadMark(int32_t one, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_LEADMARK, one, 0, 0, u1, u2);
}
TQ_ROUTINE int32_t RoutineBreak(int32_t kind, int32_t zero, uintptr_t u1, uintptr_t u2) {
  return Deliver(SO_BREAK, kind, zero, 0, u1, u2);
}
TQ_ROUTINE void RoutineSectionStart(int32_t a, int32_t b, int32_t c, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_SECTIONSTART, a, b, c, u1, u2);
}
TQ_ROUTINE void RoutineFieldBegin(int32_t kind, uint32_t fieldNo, const int32_t* markCode,
                                  uintptr_t u1, uintptr_t u2) {
  // The mark code is read here, while the pointer is valid for the call. INT64_MIN stands for a
  // null pointer, a value no 32-bit code can take.
  Deliver(SO_FIELDBEGIN, kind, fieldNo, markCode != nullptr ? *markCode : INT64_MIN, u1, u2);
}
TQ_ROUTINE void RoutineFieldEnd(int32_t kind, uint32_t fieldNo, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_FIELDEND, kind, fieldNo, 0, u1, u2);
}
TQ_ROUTINE void RoutineReadStart(int32_t one, int32_t zero, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_READSTART, one, zero, 0, u1, u2);
}
TQ_ROUTINE void RoutineStreamCode(uint32_t code, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_STREAMCODE, code, 0, 0, u1, u2);
}
TQ_ROUTINE void RoutineLeadCode(int32_t code, uintptr_t u1, uintptr_t u2) {
  Deliver(SO_LEADCODE, code, 0, 0, u1, u2);
}

}  // namespace

constexpr ArgForm kDec = ArgForm::Decimal;
constexpr ArgForm kHex = ArgForm::Hex;

// The casts give differing signatures one pointer type for storage; a call must still use the
// signature that belongs to the id. The forms list must cover argCount entries, since Describe
// reads that many.
const std::array<OutputRoutine, 9> kOutputRoutines = {{
    {SO_CHAR, "SO_CHAR", 1, {kHex}, reinterpret_cast<SoRoutine>(&RoutineChar)},
    {SO_LEADMARK, "SO_LEADMARK", 1, {kDec}, reinterpret_cast<SoRoutine>(&RoutineLeadMark)},
    {SO_BREAK, "SO_BREAK", 2, {kDec, kDec}, reinterpret_cast<SoRoutine>(&RoutineBreak)},
    {SO_SECTIONSTART,
     "SO_SECTIONSTART",
     3,
     {kDec, kDec, kDec},
     reinterpret_cast<SoRoutine>(&RoutineSectionStart)},
    {SO_FIELDBEGIN,
     "SO_FIELDBEGIN",
     3,
     {kHex, kDec, kHex},
     reinterpret_cast<SoRoutine>(&RoutineFieldBegin)},
    {SO_FIELDEND, "SO_FIELDEND", 2, {kHex, kDec}, reinterpret_cast<SoRoutine>(&RoutineFieldEnd)},
    {SO_READSTART, "SO_READSTART", 2, {kDec, kDec}, reinterpret_cast<SoRoutine>(&RoutineReadStart)},
    {SO_STREAMCODE, "SO_STREAMCODE", 1, {kHex}, reinterpret_cast<SoRoutine>(&RoutineStreamCode)},
    {SO_LEADCODE, "SO_LEADCODE", 1, {kHex}, reinterpret_cast<SoRoutine>(&RoutineLeadCode)},
}};

const OutputRoutine* FindOutputRoutine(uint16_t id) {
  for (const OutputRoutine& r : kOutputRoutines) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

const char* OutputName(uint16_t id) {
  const OutputRoutine* r = FindOutputRoutine(id);
  return r != nullptr ? r->name : "SO_UNKNOWN";
}

// An id that is none of the nine is written with two decimal arguments.
std::string Describe(const OutputCall& c) {
  static constexpr OutputRoutine kUnknown = {0, "SO_UNKNOWN", 2, {kDec, kDec}, nullptr};
  const OutputRoutine* r = FindOutputRoutine(c.id);
  if (r == nullptr) r = &kUnknown;
  std::string line = r->name;
  for (uint8_t i = 0; i < r->argCount; ++i) {
    // The longest word is a space and the 20 characters of INT64_MIN in decimal, so 32 bytes hold
    // either form.
    char word[32];
    if (r->forms[i] == ArgForm::Hex) {
      // Negative values appear as 64-bit two's complement: -1 becomes 0xFFFFFFFFFFFFFFFF.
      std::snprintf(word, sizeof word, " 0x%llX", static_cast<unsigned long long>(c.args[i]));
    } else {
      std::snprintf(word, sizeof word, " %lld", static_cast<long long>(c.args[i]));
    }
    line += word;
  }
  return line;
}

std::vector<std::string> Describe(std::span<const OutputCall> calls) {
  std::vector<std::string> lines;
  lines.reserve(calls.size());
  for (const OutputCall& c : calls) lines.push_back(Describe(c));
  return lines;
}

// The last break decides, whatever other calls follow it. Without a break, or with no calls, the
// result is false.
bool EndsDocument(std::span<const OutputCall> calls) {
  for (size_t i = calls.size(); i > 0; --i) {
    if (calls[i - 1].id == SO_BREAK) return calls[i - 1].args[0] == BREAK_END;
  }
  return false;
}

// Saves the sink it replaces, so scopes can nest; they must end in reverse order, on the thread
// that opened them.
SinkScope::SinkScope(OutputSink* sink) : previous_(tActive) { tActive = sink; }
SinkScope::~SinkScope() { tActive = previous_; }

SoRoutine RoutineFor(uint16_t id) {
  const OutputRoutine* r = FindOutputRoutine(id);
  return r != nullptr ? r->recorder : nullptr;
}

void InstallRoutines(const FilterExports& filter, PstfProc* proc) {
  for (const OutputRoutine& r : kOutputRoutines) filter.VwSetSoRtn(r.id, r.recorder, proc);
}

BreakScript BreakScript::Fixed(int32_t answer) {
  BreakScript s;
  s.fixed_ = answer;
  return s;
}

// With answers {0, 1} and then 5, the breaks get 0, 1, 5, 5 and so on.
BreakScript BreakScript::PerCall(std::vector<int32_t> answers, int32_t then) {
  BreakScript s;
  s.answers_ = std::move(answers);
  s.fixed_ = then;
  return s;
}

// Kinds other than BREAK_END all get the paragraph answer.
BreakScript BreakScript::ByKind(int32_t paragraph, int32_t end) {
  return With(
      [paragraph, end](int32_t kind, uint64_t) { return kind == BREAK_END ? end : paragraph; });
}

BreakScript BreakScript::With(Callback callback) {
  BreakScript s;
  s.callback_ = std::move(callback);
  return s;
}

// The index advances whichever source answers, so a callback sees 0, 1, 2 over successive breaks.
// A callback takes precedence over the list, and the list over the fixed answer.
int32_t BreakScript::Answer(int32_t kind) {
  const uint64_t i = index_++;
  if (callback_) return callback_(kind, i);
  if (i < answers_.size()) return answers_[i];
  return fixed_;
}

// The call is stored before onCall runs, so the hook finds it already in calls. The break's answer
// is settled by then too, and changes the hook makes to breaks affect later ones. Calls other than
// breaks do not use up a scripted answer.
int32_t Recorder::OnCall(const OutputCall& call) {
  calls.push_back(call);
  const int32_t answer =
      call.id == SO_BREAK ? breaks.Answer(static_cast<int32_t>(call.args[0])) : 0;
  if (onCall) onCall(call);
  return answer;
}

// Joins the character calls alone; breaks and fields leave no separator in the text.
std::u16string Recorder::Text() const {
  std::u16string text;
  for (const OutputCall& c : calls) {
    if (c.id == SO_CHAR) text.push_back(static_cast<char16_t>(c.args[0]));
  }
  return text;
}

}  // namespace tq::host
