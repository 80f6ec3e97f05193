// The events format: the call trace, one JSON line per output call and one per VwStreamRead.
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "render.h"
#include "utf.h"

namespace pstfdump {

using Json = nlohmann::ordered_json;

namespace {

// How many of OutputCall::args the routine takes before the user words.
size_t ArgumentCount(uint16_t id) {
  switch (id) {
    case SO_CHAR:
    case SO_LEADMARK:
    case SO_STREAMCODE:
    case SO_LEADCODE: return 1;
    case SO_BREAK:
    case SO_FIELDEND:
    case SO_READSTART: return 2;
    default: return 3;
  }
}

std::string Hex(uintptr_t word) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, word);
  return text;
}

std::string Line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string CallLine(size_t index, const tq::host::OutputCall& c) {
  Json args = Json::array();
  for (size_t i = 0; i < ArgumentCount(c.id); ++i) {
    // SO_FIELDBEGIN's third argument is the value in the markCode cell; a null address has none.
    if (c.id == SO_FIELDBEGIN && i == 2 && c.args[2] == INT64_MIN) {
      args.push_back(nullptr);
    } else {
      args.push_back(c.args[i]);
    }
  }
  return Line(Json{{"call", index},
                   {"routine", tq::host::OutputName(c.id)},
                   {"id", c.id},
                   {"args", std::move(args)},
                   {"user", {Hex(c.user1), Hex(c.user2)}}});
}

std::string ReadLine(size_t index, const tq::host::ReadChunk& chunk) {
  const PstfSaveData& d = chunk.saved;
  return Line(Json{{"entry", "VwStreamRead"},
                   {"read", index + 1},
                   {"result", chunk.result},
                   {"saved",
                    {{"pos", d.pos},
                     {"tagPos", d.tagPos},
                     {"flags", d.flags},
                     {"tagTable", d.tagTable},
                     {"fieldNo", d.fieldNo}}}});
}

}  // namespace

std::string RenderEvents(const Reading& reading, const RenderContext&) {
  const tq::host::Document& doc = reading.document;
  std::string out = Line(Json{{"file", SanitizeUtf8(reading.name)}, {"bytes", reading.bytes}});
  size_t next = 0;
  for (size_t k = 0; k < doc.chunks.size(); ++k) {
    const size_t end = k + 1 < doc.chunks.size() ? doc.chunks[k + 1].firstCall : doc.calls.size();
    for (; next < end; ++next) out += CallLine(next, doc.calls[next]);
    out += ReadLine(k, doc.chunks[k]);
  }
  for (; next < doc.calls.size(); ++next) out += CallLine(next, doc.calls[next]);
  return out;
}

}  // namespace pstfdump
