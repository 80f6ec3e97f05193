/*
 * Runs one document through the filter, the floor replay and expat, each sending its host calls to
 * routines that fold them into an Outcome. Constructing a Workload already runs the filter once,
 * and that recording is what the floor replays later. The expat side works from a separate XML
 * form and imitates the filter's calls in its handlers, with Peer carrying the state between them.
 * ChecksumsAgree compares the readers' checksums, so a change to the calls of one reader must be
 * matched in the others.
 */
#include "harness.h"

#include <expat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "tq/host/instance.h"
#include "tq/host/session.h"
#include "tq/standin/switches.h"

namespace tq::bench {

using testkit::CallChecksum;

// The keys of codes are views into the strings of names, so names must be complete before codes is
// filled and must not change afterwards. Each value is the lead code, then the mark code.
struct Workload::TypeCodes {
  std::vector<std::string> names;
  std::unordered_map<std::string_view, std::pair<int32_t, int32_t>> codes;
};

Workload::Workload(const host::Filter& filter, testkit::CorpusKind kind, size_t bytes)
    : filter_(filter),
      name_(testkit::CorpusName(kind)),
      document_(testkit::MakeCorpus(
          {kind, bytes, testkit::Markup::Filter, 1, testkit::TypeNames(filter)})),
      xml_(testkit::MakeCorpus({kind, bytes, testkit::Markup::Xml, 1, testkit::TypeNames(filter)})),
      file_(document_),
      types_(new TypeCodes) {
  // The peer's own table of type names, taken once from the filter's exported block.
  const PstfTypeTable& t = filter.exports().PSTFInit->types;
  types_->names = testkit::TypeNames(filter);
  // Pairs name i with table entry i, so the names must come in the order of the table.
  for (size_t i = 0; i < types_->names.size(); ++i) {
    types_->codes.emplace(types_->names[i],
                          std::make_pair(t.entries[i].leadCode, t.entries[i].markCode));
  }
  // The floor's calls: those of a recorded filter run, arguments and all.
  floor_ = std::make_unique<FloorCalls>(host::ReadBytes(filter, document_).calls);
}

// The parameter is moved from first, so the later initialisers must read document_, which the
// class declares ahead of file_ and floor_. xml_ stays empty, which is what hasXml tests.
Workload::Workload(const host::Filter& filter, std::string name, std::string document)
    : filter_(filter),
      name_(std::move(name)),
      document_(std::move(document)),
      file_(document_),
      floor_(std::make_unique<FloorCalls>(host::ReadBytes(filter, document_).calls)),
      types_(new TypeCodes) {}

// Defined here because the unique_ptr can only destroy a TypeCodes where that type is complete.
Workload::~Workload() = default;

namespace {

// user1 for the routines of `kind`: the state they fold the calls into.
uintptr_t StateFor(Routines kind, Outcome& out) {
  // The address points into the caller's Outcome, which must stay in place until the run has
  // ended.
  return kind == Routines::Checksum ? reinterpret_cast<uintptr_t>(&out.checksum)
                                    : reinterpret_cast<uintptr_t>(&out.tally);
}

}  // namespace

// Each run sets the buffer size again and makes a fresh instance, so runs with different sizes or
// builds can follow one another in any order. Failing to make an instance ends the program.
Outcome Workload::RunFilter(const host::Filter& filter, uint32_t bufferKb, Routines routines) {
  TqUtilSetReadBufferKb(bufferKb);
  Outcome out;
  std::string error;
  auto instance = host::Instance::Create(filter, nullptr, &error);
  if (!instance) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  // The routines go in before Open, so that calls made from there on reach the Outcome.
  if (routines == Routines::Checksum)
    testkit::InstallChecksum(*instance, &out.checksum);
  else
    testkit::InstallTally(*instance, &out.tally);
  instance->Open(file_.file());
  instance->Section();
  // The break routine answers 0, so one read takes the whole document.
  instance->Read();
  return out;
}

Outcome Workload::RunFloor(FloorKind kind, uint32_t bufferKb, Routines routines) const {
  Outcome out;
  floor_->Run(kind, document_, bufferKb, TableOf(routines), StateFor(routines, out));
  return out;
}

Outcome Workload::RunCallsOnly(uint32_t bufferKb, Routines routines) const {
  Outcome out;
  floor_->RunCallsOnly(document_, bufferKb, TableOf(routines), StateFor(routines, out));
  return out;
}

namespace {

struct Peer {
  const RoutineTable* r;
  uintptr_t u1;
  const std::unordered_map<std::string_view, std::pair<int32_t, int32_t>>* codes;
  // Moves on only at end_tag, so a field's begin and end calls carry the same number: 0 and 0,
  // then 1 and 1.
  uint32_t fieldNo = 0;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs) {
  Peer& p = *static_cast<Peer*>(data);
  if (std::strcmp(name, "begin_tag") == 0) {
    // Expat passes names and values alternately, ending with a null pointer, hence the steps of
    // two.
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
    // A field's end is an element of its own in the XML, so it is handled as a start here and not
    // in OnEnd.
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
  // The text is not null-terminated, so length alone bounds the loop. Expat has checked the UTF-8
  // and hands over whole characters, which is why the bytes after a lead byte are read without a
  // bounds test.
  while (s < end) {
    const uint32_t c = *s;
    if (c < 0x80) {
      ++s;
      if (c == '\n' || c == '\r')
        p.r->breakFn(BREAK_PARA, 0, p.u1, 0);
      else if (c != '\t')
        p.r->charFn(static_cast<uint16_t>(c), p.u1, 0);
    } else if (c < 0xE0) {
      // For C3 A9, 3 << 6 is 0xC0, and with 0x29 it makes 0xE9.
      p.r->charFn(static_cast<uint16_t>((c & 0x1F) << 6 | (s[1] & 0x3F)), p.u1, 0);
      s += 2;
    } else if (c < 0xF0) {
      // For E2 82 AC, 0x2000, 0x80 and 0x2C make 0x20AC.
      p.r->charFn(static_cast<uint16_t>((c & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F)),
                  p.u1, 0);
      s += 3;
    } else {
      s += 4;  // beyond 16 bits: the filter sends nothing for these either
    }
  }
}

}  // namespace

Outcome Workload::RunExpat(Routines routines) const {
  Outcome out;
  Peer peer{&TableOf(routines), StateFor(routines, out), &types_->codes};
  const RoutineTable& r = *peer.r;
  // No XML event stands for these three opening calls or for BREAK_END after the parse, so they
  // are made by hand to match the filter's.
  r.sectionStart(0, 0, 0, peer.u1, 0);
  r.streamCode(STREAM_CODE, peer.u1, 0);
  r.readStart(1, 0, peer.u1, 0);
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &peer);
  XML_SetElementHandler(parser, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser, &OnText);
  // The whole text goes in as one final piece. Its length is passed as an int, so the XML form
  // must stay below 2 GiB.
  if (XML_Parse(parser, xml_.data(), static_cast<int>(xml_.size()), 1) != XML_STATUS_OK) {
    std::fprintf(stderr, "expat: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(parser)),
                 static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)));
    std::abort();
  }
  XML_ParserFree(parser);
  r.breakFn(BREAK_END, 0, peer.u1, 0);
  return out;
}

std::string Describe(const CallChecksum& s) {
  char line[128];
  std::snprintf(line, sizeof line, "%016" PRIx64 " (%" PRIu64 " words)", s.hash, s.calls);
  return line;
}

std::vector<std::string> FilterPaths() {
  std::vector<std::string> paths;
  const char* listed = std::getenv("PSTF_BENCH_FILTERS");
  // "a.so:b.so" gives two paths, and a trailing colon adds none. The result is never empty, which
  // pstf_perf relies on when it takes the first path.
  for (std::string rest = listed != nullptr ? listed : ""; !rest.empty();) {
    const size_t colon = rest.find(':');
    paths.push_back(rest.substr(0, colon));
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
  }
  if (paths.empty()) paths.push_back(host::Filter::DefaultPath());
  return paths;
}

// The checksum called expat is the reference for all the others. bufferKbs needs at least one
// entry when a workload has no XML form, since its first size is used for the reference. A
// disagreement does not stop the loop, so every workload gets its line.
bool ChecksumsAgree(std::vector<Workload*> workloads, const std::vector<uint32_t>& bufferKbs,
                    const std::vector<const host::Filter*>& filters) {
  bool all = true;
  for (Workload* w : workloads) {
    // Without an XML form the floor's first layout stands in for expat.
    const CallChecksum expat =
        w->hasXml() ? w->RunExpat(Routines::Checksum).checksum
                    : w->RunFloor(kFloorKinds[0], bufferKbs[0], Routines::Checksum).checksum;
    bool agree = true;
    std::string detail;
    for (uint32_t kb : bufferKbs) {
      const std::string at = "/" + std::to_string(kb) + "k ";
      for (size_t i = 0; i < filters.size(); ++i) {
        const CallChecksum filter = w->RunFilter(*filters[i], kb, Routines::Checksum).checksum;
        agree = agree && filter == expat;
        detail += " filter" + (i == 0 ? std::string() : std::to_string(i + 1)) + at +
                  Describe(filter) + ";";
      }
      for (FloorKind kind : kFloorKinds) {
        const CallChecksum floor = w->RunFloor(kind, kb, Routines::Checksum).checksum;
        agree = agree && floor == expat;
        // Filter checksums are listed in every case, those of the floor only when they differ.
        if (!(floor == expat))
          detail += std::string(" ") + FloorName(kind) + at + Describe(floor) + ";";
      }
    }
    std::fprintf(stderr, "checksum %-5s %s: expat %s;%s\n", w->name().c_str(),
                 agree ? "agree   " : "DISAGREE", Describe(expat).c_str(), detail.c_str());
    all = all && agree;
  }
  return all;
}

}  // namespace tq::bench
