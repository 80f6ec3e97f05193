// The events format: the call trace, one JSON line per output call and one per VwStreamRead,
// written as the calls are made.
#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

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
      : name_(file.name),
        bytes_(file.bytes),
        w_(out),
        j_(out.out(), false),
        batch_(new char[kBatch + kLineRoom]) {}
  ~EventsRenderer() override { WriteBatch(); }

  // The size is known before reading for a file, not for a pipe.
  void Start() override {
    WriteBatch();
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

  // Written by hand rather than through JsonOut, straight into a batch of lines that is written
  // as it stands (not copied into the writer's buffer first): this line is made once per call, a
  // hundred million times for a large document, some 100 GB of them. The bytes are the same.
  void Call(const tq::host::OutputCall& c) override {
    char* const line = batch_.get() + batched_;
    char* p = line;
    const auto put = [&p](std::string_view s) {
      std::memcpy(p, s.data(), s.size());
      p += s.size();
    };
    // A piece is copied whole, a copy of fixed size made in place, and only its own bytes count.
    const auto putPiece = [&p](const Piece& piece) {
      std::memcpy(p, piece.bytes, kPiece);
      p += piece.size;
    };
    const auto number = [&p](auto value) { p = std::to_chars(p, p + 24, value).ptr; };
    put("{\"call\":");
    number(calls_++);
    const Routine& routine = RoutineFor(c.id);
    putPiece(routine.middle);
    for (size_t i = 0; i < routine.argCount; ++i) {
      if (i > 0) *p++ = ',';
      // SO_FIELDBEGIN's third argument is the value in the markCode cell; a null address has none.
      if (c.id == SO_FIELDBEGIN && i == 2 && c.args[2] == INT64_MIN) {
        put("null");
      } else {
        number(c.args[i]);
      }
    }
    if (c.user1 != user1_ || c.user2 != user2_ || user_.size == 0) {
      user1_ = c.user1;
      user2_ = c.user2;
      user_ = Piece::Of("],\"user\":[\"" + Hex(c.user1) + "\",\"" + Hex(c.user2) + "\"]}\n");
    }
    putPiece(user_);
    batched_ += static_cast<size_t>(p - line);
    if (batched_ >= kBatch) WriteBatch();
  }

  void Read(const tq::host::ReadEnd& read) override {
    WriteBatch();  // the calls come before the line of the read they were made in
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

  void Finish(const tq::host::DocumentSummary&) override {
    WriteBatch();
    w_.Flush();
  }

 private:
  void WriteBatch() {
    if (batched_ == 0) return;
    w_.Write(batch_.get(), batched_);
    batched_ = 0;
  }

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
  // A part of a line that repeats from call to call, made once. The longest is the user words'
  // (two 64-bit words in hex and their punctuation, 53 bytes).
  static constexpr size_t kPiece = 64;
  struct Piece {
    char bytes[kPiece] = {};
    size_t size = 0;
    static Piece Of(const std::string& text) {
      Piece piece;
      piece.size = std::min(text.size(), kPiece);
      std::memcpy(piece.bytes, text.data(), piece.size);
      return piece;
    }
  };

  // What a call's line holds between its number and its arguments, made once per routine id.
  struct Routine {
    Piece middle;  // ,"routine":"SO_CHAR","id":1,"args":[
    size_t argCount = 3;
  };
  static Routine Make(uint16_t id) {
    const tq::host::OutputRoutine* known = tq::host::FindOutputRoutine(id);
    return Routine{Piece::Of(std::string(",\"routine\":\"") + (known ? known->name : "SO_UNKNOWN") +
                             "\",\"id\":" + std::to_string(id) + ",\"args\":["),
                   known ? known->argCount : size_t{3}};
  }
  const Routine& RoutineFor(uint16_t id) {
    if (id >= routines_.size()) return other_ = Make(id);  // no filter makes such a call
    Routine& r = routines_[id];
    if (r.middle.size == 0) r = Make(id);
    return r;
  }

  // The call number, the two pieces copied whole and three arguments of at most 20 digits and a
  // comma each fit in a line's room, with the opening.
  static constexpr size_t kLineRoom = 512;
  static_assert(8 + 20 + 2 * kPiece + 3 * 21 <= kLineRoom);
  static constexpr size_t kBatch = 64 * 1024;
  std::unique_ptr<char[]> batch_;  // kBatch + kLineRoom bytes
  size_t batched_ = 0;

  uint64_t calls_ = 0;
  uintptr_t user1_ = 0, user2_ = 0;
  Piece user_;  // the end of the line: the user words as written for the last call
  std::array<Routine, SO_ROUTINE_ID_MAX + 1> routines_;
  Routine other_;
};

}  // namespace

std::unique_ptr<Renderer> MakeEventsRenderer(const FileInfo& file, const RenderContext&,
                                             Writer& out) {
  return std::make_unique<EventsRenderer>(file, out);
}

}  // namespace pstfdump
