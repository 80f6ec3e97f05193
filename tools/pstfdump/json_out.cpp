/*
 * Appends JSON text without a stack of open containers. Keys, scalars, strings and opening
 * brackets pass through Element, which decides on comma and line from two flags. One first_ serves
 * all levels, because a container that closes is itself a value in its parent.
 */
#include "json_out.h"

#include <charconv>

#include "shown.h"

namespace pstfdump {

void JsonOut::Line(int depth) {
  if (!pretty_) return;
  out_.push_back('\n');
  out_.append(static_cast<size_t>(depth) * 2, ' ');
}

void JsonOut::Element() {
  // The key already wrote its separator and line, so its value follows directly.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_) out_.push_back(',');
  if (depth_ > 0) Line(depth_);
  first_ = false;
}

void JsonOut::Open(char bracket) {
  Element();
  out_.push_back(bracket);
  ++depth_;
  first_ = true;
}

void JsonOut::Close(char bracket) {
  --depth_;
  // An empty container closes on the same line, as [] or {}.
  if (!first_) Line(depth_);
  out_.push_back(bracket);
  first_ = false;
}

void JsonOut::Key(std::string_view name) {
  Element();
  // Keys are the tool's own words: nothing in them needs an escape.
  out_.push_back('"');
  out_.append(name);
  out_ += pretty_ ? "\": " : "\":";
  afterKey_ = true;
}

void JsonOut::Scalar(std::string_view text) {
  Element();
  out_.append(text);
}

void JsonOut::String(std::string_view utf8) {
  BeginString();
  Part(utf8);
  EndString();
}

void JsonOut::Int(int64_t value) {
  // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
  // room.
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  Scalar({text, static_cast<size_t>(end - text)});
}

void JsonOut::UInt(uint64_t value) {
  char text[24];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  Scalar({text, static_cast<size_t>(end - text)});
}

void JsonOut::BeginString() {
  Element();
  out_.push_back('"');
}

void JsonOut::Part(std::string_view utf8) { AppendJsonString(out_, utf8); }

void JsonOut::Elements(std::string_view made, uint64_t count) {
  // With nothing added, first_ must stay as it is, or the next value would get a stray comma.
  if (count == 0) return;
  out_.append(made);
  first_ = false;
}

}  // namespace pstfdump
