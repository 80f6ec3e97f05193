// The events format: the call trace, one JSON line per output call and one per VwStreamRead,
// written as the calls are made.
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "json_out.h"
#include "render.h"
#include "shown.h"

namespace pstfdump {

namespace {

std::string Hex(uintptr_t word) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%" PRIxPTR, word);
  return text;
}

class EventsRenderer final : public Renderer {
 public:
  EventsRenderer(const FileInfo& file, Writer& out)
      : name_(file.name), bytes_(file.bytes), w_(out), j_(out.out(), false) {}

  // The size is known before reading for a file, not for a pipe.
  void Start() override {
    j_.BeginObject();
    j_.Key("file");
    j_.String(ShownName(name_));
    j_.Key("bytes");
    if (bytes_ >= 0) {
      j_.Int(bytes_);
    } else {
      j_.Null();
    }
    EndLine();
  }

  void Call(const tq::host::OutputCall& c) override {
    j_.BeginObject();
    j_.Key("call");
    j_.UInt(calls_++);
    j_.Key("routine");
    j_.String(tq::host::OutputName(c.id));
    j_.Key("id");
    j_.UInt(c.id);
    j_.Key("args");
    j_.BeginArray();
    const tq::host::OutputRoutine* routine = tq::host::FindOutputRoutine(c.id);
    const size_t argCount = routine != nullptr ? routine->argCount : 3;
    for (size_t i = 0; i < argCount; ++i) {
      // SO_FIELDBEGIN's third argument is the value in the markCode cell; a null address has none.
      if (c.id == SO_FIELDBEGIN && i == 2 && c.args[2] == INT64_MIN) {
        j_.Null();
      } else {
        j_.Int(c.args[i]);
      }
    }
    j_.EndArray();
    j_.Key("user");
    j_.BeginArray();
    j_.String(Hex(c.user1));
    j_.String(Hex(c.user2));
    j_.EndArray();
    EndLine();
  }

  void Read(const tq::host::ReadEnd& read) override {
    const PstfSaveData& d = read.saved;
    j_.BeginObject();
    j_.Key("entry");
    j_.String("VwStreamRead");
    j_.Key("read");
    j_.UInt(read.index + 1);
    j_.Key("result");
    j_.Int(read.result);
    j_.Key("saved");
    j_.BeginObject();
    const std::pair<const char*, int64_t> fields[] = {{"pos", d.pos},
                                                      {"tagPos", d.tagPos},
                                                      {"flags", d.flags},
                                                      {"tagTable", d.tagTable},
                                                      {"fieldNo", d.fieldNo}};
    for (const auto& [key, value] : fields) {
      j_.Key(key);
      j_.Int(value);
    }
    j_.EndObject();
    EndLine();
  }

  void Finish(const tq::host::DocumentSummary&) override { w_.Flush(); }

 private:
  void EndLine() {
    j_.EndObject();
    j_.NextTopValue();
    w_.out().push_back('\n');
    w_.Gathered();
  }

  const std::string& name_;
  int64_t bytes_;
  Writer& w_;
  JsonOut j_;
  uint64_t calls_ = 0;
};

}  // namespace

std::unique_ptr<Renderer> MakeEventsRenderer(const FileInfo& file, const RenderContext&,
                                             Writer& out) {
  return std::make_unique<EventsRenderer>(file, out);
}

}  // namespace pstfdump
