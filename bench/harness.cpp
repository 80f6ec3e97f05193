#include "harness.h"

#include <expat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "tq/host/instance.h"
#include "tq/host/session.h"
#include "tq/standin/switches.h"

namespace tq::bench {

using testkit::CallChecksum;
namespace cs = testkit::checksum;

struct Workload::TypeCodes {
  std::vector<std::string> names;
  std::unordered_map<std::string_view, std::pair<int32_t, int32_t>> codes;
};

Workload::Workload(const host::Filter& filter, testkit::CorpusKind kind, size_t bytes)
    : filter_(filter),
      kind_(kind),
      document_(testkit::MakeCorpus(
          {kind, bytes, testkit::Markup::Filter, 1, testkit::TypeNames(filter)})),
      xml_(testkit::MakeCorpus({kind, bytes, testkit::Markup::Xml, 1, testkit::TypeNames(filter)})),
      file_(document_),
      types_(new TypeCodes) {
  // The peer's own table of type names, taken once from the filter's exported block.
  const PstfTypeTable& t = filter.exports().PSTFInit->types;
  types_->names = testkit::TypeNames(filter);
  for (size_t i = 0; i < types_->names.size(); ++i) {
    types_->codes.emplace(types_->names[i],
                          std::make_pair(t.entries[i].leadCode, t.entries[i].markCode));
  }
  // The floor's calls: those of a recorded filter run, arguments and all.
  const host::Document doc = host::ReadBytes(filter, document_);
  for (const host::OutputCall& c : doc.calls) {
    floor_.push_back({c.id, static_cast<int32_t>(c.args[0]), static_cast<int32_t>(c.args[1]),
                      static_cast<int32_t>(c.args[2])});
  }
}

Workload::~Workload() = default;

CallChecksum Workload::RunFilter(uint32_t bufferKb) {
  TqUtilSetReadBufferKb(bufferKb);
  CallChecksum sum;
  std::string error;
  auto instance = host::Instance::Create(filter_, nullptr, &error);
  if (!instance) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  testkit::InstallChecksum(*instance, &sum);
  instance->Open(file_.file());
  instance->Section();
  // The break routine answers 0, so one read takes the whole document.
  instance->Read();
  return sum;
}

namespace {

// The routines as the floor and the peer reach them: through pointers held in memory.
struct Routines {
  decltype(&cs::Char) charFn = &cs::Char;
  decltype(&cs::Break) breakFn = &cs::Break;
  decltype(&cs::LeadMark) leadMark = &cs::LeadMark;
  decltype(&cs::LeadCode) leadCode = &cs::LeadCode;
  decltype(&cs::FieldBegin) fieldBegin = &cs::FieldBegin;
  decltype(&cs::FieldEnd) fieldEnd = &cs::FieldEnd;
  decltype(&cs::SectionStart) sectionStart = &cs::SectionStart;
  decltype(&cs::StreamCode) streamCode = &cs::StreamCode;
  decltype(&cs::ReadStart) readStart = &cs::ReadStart;
};

// Not constant to the optimiser: the floor cannot turn the indirect calls into direct ones.
Routines* volatile gRoutines = new Routines;

}  // namespace

CallChecksum Workload::RunFloor(uint32_t bufferKb) const {
  CallChecksum sum;
  const uintptr_t u1 = reinterpret_cast<uintptr_t>(&sum);
  const Routines& r = *gRoutines;
  const size_t capacity = size_t{bufferKb} << 10;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[capacity]);
  const size_t size = document_.size();
  const size_t total = floor_.size();
  const FloorCall* call = floor_.data();
  const FloorCall* const end = call + total;
  for (size_t at = 0; at <= size; at += capacity) {
    const size_t n = size - at < capacity ? size - at : capacity;
    std::memcpy(buffer.get(), document_.data() + at, n);
    asm volatile("" : : "r"(buffer.get()) : "memory");
    // The calls that fall to this block, in proportion.
    const FloorCall* stop = at + n >= size ? end : floor_.data() + total * (at + n) / size;
    for (; call < stop; ++call) {
      if (call->id == SO_CHAR) {
        r.charFn(static_cast<uint16_t>(call->a0), u1, 0);
        continue;
      }
      switch (call->id) {
        case SO_BREAK: r.breakFn(call->a0, call->a1, u1, 0); break;
        case SO_LEADMARK: r.leadMark(call->a0, u1, 0); break;
        case SO_LEADCODE: r.leadCode(call->a0, u1, 0); break;
        case SO_FIELDBEGIN:
          r.fieldBegin(call->a0, static_cast<uint32_t>(call->a1), &call->a2, u1, 0);
          break;
        case SO_FIELDEND: r.fieldEnd(call->a0, static_cast<uint32_t>(call->a1), u1, 0); break;
        case SO_SECTIONSTART: r.sectionStart(call->a0, call->a1, call->a2, u1, 0); break;
        case SO_STREAMCODE: r.streamCode(static_cast<uint32_t>(call->a0), u1, 0); break;
        case SO_READSTART: r.readStart(call->a0, call->a1, u1, 0); break;
        default: break;
      }
    }
    if (n == 0) break;
  }
  return sum;
}

namespace {

struct Peer {
  const Routines* r;
  uintptr_t u1;
  const std::unordered_map<std::string_view, std::pair<int32_t, int32_t>>* codes;
  uint32_t fieldNo = 0;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  Peer& p = *static_cast<Peer*>(data);
  if (std::strcmp(name, "begin_tag") == 0) {
    for (const XML_Char** a = attrs; a[0] != nullptr; a += 2) {
      if (std::strcmp(a[0], "type") != 0) continue;
      const auto found = p.codes->find(a[1]);
      if (found != p.codes->end()) {
        const int32_t mark = found->second.second;
        p.r->leadCode(found->second.first, p.u1, 0);
        p.r->leadMark(1, p.u1, 0);
        p.r->fieldBegin(FIELD_MARK_KIND, p.fieldNo, &mark, p.u1, 0);
      }
      break;
    }
  } else if (std::strcmp(name, "end_tag") == 0) {
    p.r->fieldEnd(FIELD_MARK_KIND, p.fieldNo++, p.u1, 0);
  }
}

void XMLCALL OnEnd(void* data, const XML_Char* name) {
  Peer& p = *static_cast<Peer*>(data);
  if (name[0] == 'p' && name[1] == '\0') p.r->breakFn(BREAK_PARA, 0, p.u1, 0);
}

// A run of UTF-8 text: one call per 16-bit unit, line ends as breaks, tabs dropped.
void XMLCALL OnText(void* data, const XML_Char* text, int length) {
  Peer& p = *static_cast<Peer*>(data);
  const auto* s = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const end = s + length;
  while (s < end) {
    const uint32_t c = *s;
    if (c < 0x80) {
      ++s;
      if (c == '\n' || c == '\r')
        p.r->breakFn(BREAK_PARA, 0, p.u1, 0);
      else if (c != '\t')
        p.r->charFn(static_cast<uint16_t>(c), p.u1, 0);
    } else if (c < 0xE0) {
      p.r->charFn(static_cast<uint16_t>((c & 0x1F) << 6 | (s[1] & 0x3F)), p.u1, 0);
      s += 2;
    } else if (c < 0xF0) {
      p.r->charFn(static_cast<uint16_t>((c & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)),
                  p.u1, 0);
      s += 3;
    } else {
      s += 4;  // beyond 16 bits: the filter sends nothing for these either
    }
  }
}

}  // namespace

CallChecksum Workload::RunExpat() const {
  CallChecksum sum;
  Peer peer{gRoutines, reinterpret_cast<uintptr_t>(&sum), &types_->codes};
  const Routines& r = *peer.r;
  r.sectionStart(0, 0, 0, peer.u1, 0);
  r.streamCode(STREAM_CODE, peer.u1, 0);
  r.readStart(1, 0, peer.u1, 0);
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &peer);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser, &OnText);
  if (XML_Parse(parser, xml_.data(), static_cast<int>(xml_.size()), 1) != XML_STATUS_OK) {
    std::fprintf(stderr, "expat: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    std::abort();
  }
  XML_ParserFree(parser);
  r.breakFn(BREAK_END, 0, peer.u1, 0);
  return sum;
}

std::string Describe(const CallChecksum& s) {
  char line[128];
  std::snprintf(line, sizeof line, "%016" PRIx64 " (%" PRIu64 " words)", s.hash, s.calls);
  return line;
}

bool ChecksumsAgree(std::vector<Workload*> workloads, const std::vector<uint32_t>& bufferKbs) {
  bool all = true;
  for (Workload* w : workloads) {
    const CallChecksum expat = w->RunExpat();
    bool agree = true;
    std::string detail;
    for (uint32_t kb : bufferKbs) {
      const CallChecksum filter = w->RunFilter(kb);
      const CallChecksum floor = w->RunFloor(kb);
      agree = agree && filter == expat && floor == expat;
      detail += " filter/" + std::to_string(kb) + "k " + Describe(filter) + ", floor/" +
                std::to_string(kb) + "k " + Describe(floor) + ";";
    }
    std::fprintf(stderr, "checksum %-5s %s: expat %s;%s\n", testkit::CorpusName(w->kind()),
                 agree ? "agree   " : "DISAGREE", Describe(expat).c_str(), detail.c_str());
    all = all && agree;
  }
  return all;
}

}  // namespace tq::bench
