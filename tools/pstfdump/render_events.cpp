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

std::string Hex(uintptr_t word) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, word);
  return text;
}

std::string Line(const Json& j) {
  return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string CallLine(size_t index, const tq::host::OutputCall& c) {
  const tq::host::OutputRoutine* routine = tq::host::FindOutputRoutine(c.id);
  const size_t argCount = routine != nullptr ? routine->argCount : 3;
  Json args = Json::array();
  for (size_t i = 0; i < argCount; ++i) {
    // SO_FIELDBEGIN's third argument is the value in the markCode cell; a null address has none.
    if (c.id == SO_FIELDBEGIN && i == 2 && c.args[2] == INT64_MIN) {
      args.push_back(nullptr);
    } else {
      args.push_back(c.args[i]);
    }
  }
  return Line(Json{{"call", index},
                   {"routine", routine != nullptr ? routine->name : "SO_UNKNOWN"},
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

class EventsRenderer final : public Renderer {
 public:
  explicit EventsRenderer(const FileInfo& file)
      : out_(Line(Json{{"file", SanitizeUtf8(file.name)}, {"bytes", file.bytes}})) {}

  void Call(const tq::host::OutputCall& call) override { out_ += CallLine(calls_++, call); }
  void Read(const tq::host::ReadChunk& chunk) override { out_ += ReadLine(reads_++, chunk); }
  std::string Finish(const HostReads&) override { return std::move(out_); }

 private:
  std::string out_;
  size_t calls_ = 0;
  size_t reads_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> MakeEventsRenderer(const FileInfo& file, const RenderContext&) {
  return std::make_unique<EventsRenderer>(file);
}

}  // namespace pstfdump
