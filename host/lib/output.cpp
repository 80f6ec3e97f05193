#include "tq/host/output.h"

#include <cstdio>

#include "tq/host/filter.h"

namespace tq::host {

namespace {

thread_local OutputSink* tActive = nullptr;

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

const uint16_t kOutputIds[9] = {SO_CHAR,         SO_LEADMARK,   SO_BREAK,
                                SO_SECTIONSTART, SO_FIELDBEGIN, SO_FIELDEND,
                                SO_READSTART,    SO_STREAMCODE, SO_LEADCODE};

const char* OutputName(uint16_t id) {
  switch (id) {
    case SO_CHAR: return "SO_CHAR";
    case SO_LEADMARK: return "SO_LEADMARK";
    case SO_BREAK: return "SO_BREAK";
    case SO_SECTIONSTART: return "SO_SECTIONSTART";
    case SO_FIELDBEGIN: return "SO_FIELDBEGIN";
    case SO_FIELDEND: return "SO_FIELDEND";
    case SO_READSTART: return "SO_READSTART";
    case SO_STREAMCODE: return "SO_STREAMCODE";
    case SO_LEADCODE: return "SO_LEADCODE";
    default: return "SO_UNKNOWN";
  }
}

std::string Describe(const OutputCall& c) {
  char line[128];
  switch (c.id) {
    case SO_CHAR:
    case SO_LEADCODE:
    case SO_STREAMCODE:
      std::snprintf(line, sizeof line, "%s 0x%llX", OutputName(c.id),
                    static_cast<unsigned long long>(c.args[0]));
      break;
    case SO_LEADMARK:
      std::snprintf(line, sizeof line, "%s %lld", OutputName(c.id),
                    static_cast<long long>(c.args[0]));
      break;
    case SO_FIELDBEGIN:
      std::snprintf(line, sizeof line, "%s 0x%llX %lld 0x%llX", OutputName(c.id),
                    static_cast<unsigned long long>(c.args[0]), static_cast<long long>(c.args[1]),
                    static_cast<unsigned long long>(c.args[2]));
      break;
    case SO_FIELDEND:
      std::snprintf(line, sizeof line, "%s 0x%llX %lld", OutputName(c.id),
                    static_cast<unsigned long long>(c.args[0]), static_cast<long long>(c.args[1]));
      break;
    case SO_SECTIONSTART:
      std::snprintf(line, sizeof line, "%s %lld %lld %lld", OutputName(c.id),
                    static_cast<long long>(c.args[0]), static_cast<long long>(c.args[1]),
                    static_cast<long long>(c.args[2]));
      break;
    default:
      std::snprintf(line, sizeof line, "%s %lld %lld", OutputName(c.id),
                    static_cast<long long>(c.args[0]), static_cast<long long>(c.args[1]));
      break;
  }
  return line;
}

SinkScope::SinkScope(OutputSink* sink) : previous_(tActive) { tActive = sink; }
SinkScope::~SinkScope() { tActive = previous_; }

SoRoutine RoutineFor(uint16_t id) {
  switch (id) {
    case SO_CHAR: return reinterpret_cast<SoRoutine>(&RoutineChar);
    case SO_LEADMARK: return reinterpret_cast<SoRoutine>(&RoutineLeadMark);
    case SO_BREAK: return reinterpret_cast<SoRoutine>(&RoutineBreak);
    case SO_SECTIONSTART: return reinterpret_cast<SoRoutine>(&RoutineSectionStart);
    case SO_FIELDBEGIN: return reinterpret_cast<SoRoutine>(&RoutineFieldBegin);
    case SO_FIELDEND: return reinterpret_cast<SoRoutine>(&RoutineFieldEnd);
    case SO_READSTART: return reinterpret_cast<SoRoutine>(&RoutineReadStart);
    case SO_STREAMCODE: return reinterpret_cast<SoRoutine>(&RoutineStreamCode);
    case SO_LEADCODE: return reinterpret_cast<SoRoutine>(&RoutineLeadCode);
    default: return nullptr;
  }
}

void InstallRoutines(const FilterExports& filter, PstfProc* proc) {
  for (uint16_t id : kOutputIds) filter.VwSetSoRtn(id, RoutineFor(id), proc);
}

BreakScript BreakScript::Fixed(int32_t answer) {
  BreakScript s;
  s.fixed_ = answer;
  return s;
}

BreakScript BreakScript::PerCall(std::vector<int32_t> answers, int32_t then) {
  BreakScript s;
  s.answers_ = std::move(answers);
  s.fixed_ = then;
  return s;
}

BreakScript BreakScript::ByKind(int32_t paragraph, int32_t end) {
  return With(
      [paragraph, end](int32_t kind, uint64_t) { return kind == BREAK_END ? end : paragraph; });
}

BreakScript BreakScript::With(Callback callback) {
  BreakScript s;
  s.callback_ = std::move(callback);
  return s;
}

int32_t BreakScript::Answer(int32_t kind) {
  const uint64_t i = index_++;
  if (callback_) return callback_(kind, i);
  if (i < answers_.size()) return answers_[i];
  return fixed_;
}

int32_t Recorder::OnCall(const OutputCall& call) {
  calls.push_back(call);
  const int32_t answer =
      call.id == SO_BREAK ? breaks.Answer(static_cast<int32_t>(call.args[0])) : 0;
  if (onCall) onCall(call);
  return answer;
}

std::u16string Recorder::Text() const {
  std::u16string text;
  for (const OutputCall& c : calls) {
    if (c.id == SO_CHAR) text.push_back(static_cast<char16_t>(c.args[0]));
  }
  return text;
}

std::vector<OutputCall> Recorder::Content() const {
  std::vector<OutputCall> content;
  for (const OutputCall& c : calls) {
    if (c.id != SO_READSTART) content.push_back(c);
  }
  return content;
}

}  // namespace tq::host
