// The events format: the call trace, one JSON line per output call and one per VwStreamRead,
// written as the calls are made.
#include <charconv>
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

template <typename T>
void Number(std::string& out, T value) {
  char text[24];
  out.append(text, static_cast<size_t>(std::to_chars(text, text + sizeof text, value).ptr - text));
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

  // Written by hand rather than through JsonOut: this line is made once per call, a hundred
  // million times for a large document. The bytes are the same.
  void Call(const tq::host::OutputCall& c) override {
    std::string& o = w_.out();
    o += "{\"call\":";
    Number(o, calls_++);
    o += ",\"routine\":\"";
    const tq::host::OutputRoutine* routine = tq::host::FindOutputRoutine(c.id);
    o += routine != nullptr ? routine->name : "SO_UNKNOWN";
    o += "\",\"id\":";
    Number(o, c.id);
    o += ",\"args\":[";
    const size_t argCount = routine != nullptr ? routine->argCount : 3;
    for (size_t i = 0; i < argCount; ++i) {
      if (i > 0) o.push_back(',');
      // SO_FIELDBEGIN's third argument is the value in the markCode cell; a null address has none.
      if (c.id == SO_FIELDBEGIN && i == 2 && c.args[2] == INT64_MIN) {
        o += "null";
      } else {
        Number(o, c.args[i]);
      }
    }
    o += "],\"user\":";
    if (c.user1 != user1_ || c.user2 != user2_ || user_.empty()) {
      user1_ = c.user1;
      user2_ = c.user2;
      user_ = "[\"" + Hex(c.user1) + "\",\"" + Hex(c.user2) + "\"]";
    }
    o += user_;
    o += "}\n";
    w_.Gathered();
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
  uintptr_t user1_ = 0, user2_ = 0;
  std::string user_;  // the user words as written for the last call
};

}  // namespace

std::unique_ptr<Renderer> MakeEventsRenderer(const FileInfo& file, const RenderContext&,
                                             Writer& out) {
  return std::make_unique<EventsRenderer>(file, out);
}

}  // namespace pstfdump
