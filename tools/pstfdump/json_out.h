// JSON written as it is made, pretty (two spaces a level, as `json` shows it) or on one line (as
// `jsonl` and `events` do), without a tree in memory: a string may be written in parts as its
// characters arrive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pstfdump {

class JsonOut {
 public:
  // Appends to `out`; `pretty` lays it out on lines. `depth` and `first` place the output inside a
  // container opened elsewhere (the body spilled apart from the object it belongs to).
  JsonOut(std::string& out, bool pretty, int depth = 0, bool first = true)
      : out_(out), pretty_(pretty), depth_(depth), first_(first) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view name);

  void String(std::string_view utf8);
  void Int(int64_t value);
  void UInt(uint64_t value);
  void Bool(bool value) { Scalar(value ? "true" : "false"); }
  void Null() { Scalar("null"); }

  // A string written in parts: BeginString, then Part as often as needed, then EndString.
  void BeginString();
  void Part(std::string_view utf8);
  void EndString() { out_.push_back('"'); }

  // Elements made elsewhere, at depth() + 1, each already preceded by its separator; `count` says
  // how many there are, so that the container closes as if they had been written here.
  void Elements(std::string_view made, uint64_t count);
  int depth() const { return depth_; }
  // The next value at depth 0 starts a value of its own (one JSON value a line), not a list.
  void NextTopValue() { first_ = true; }

 private:
  void Element();  // the separator and line before a value
  void Open(char bracket);
  void Close(char bracket);
  void Scalar(std::string_view text);
  void Line(int depth);

  std::string& out_;
  bool pretty_;
  int depth_;
  bool first_;
  bool afterKey_ = false;
};

}  // namespace pstfdump
