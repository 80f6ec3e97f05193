#include "elements.h"

namespace tq::bench {

namespace {

const char* ElementOf(const std::string& kind) {
  if (kind == "plain") return "h";
  if (kind == "line_end") return "\n";
  if (kind == "tab") return "\t";
  if (kind == "entity") return "&amp;";
  if (kind == "two_byte") return "\xC3\xA9";
  if (kind == "three_byte") return "\xE2\x82\xAC";
  if (kind == "tag") return "<p>";
  return nullptr;
}

}  // namespace

std::string ElementDocument(const std::string& kind, size_t bytes) {
  std::string document;
  if (kind == "field") {
    // A field's two tags, with the run of characters as its text.
    while (document.size() < bytes) document += "<begin_tag type=\"MAIL_TO\">abcdefg<end_tag>";
    return document;
  }
  if (kind == "line_end_varied") {
    // Line ends after runs of 1 to 13 plain characters, 7 on average as in `line_end`, their
    // lengths drawn by a fixed generator: what the run's length costs when it cannot be
    // predicted.
    uint32_t state = 1;
    while (document.size() < bytes) {
      state = state * 1103515245u + 12345u;
      document.append(1 + (state >> 16) % 13, 'h');
      document += '\n';
    }
    return document;
  }
  const char* element = ElementOf(kind);
  if (element == nullptr) return document;
  const std::string unit = std::string("abcdefg") + element;
  while (document.size() < bytes) document += unit;
  return document;
}

ElementCounts CountElements(const std::string& d) {
  ElementCounts n;
  for (size_t at = 0; at < d.size();) {
    const auto b = static_cast<uint8_t>(d[at]);
    if (b == '<') {
      ++n.tag;
      const size_t end = d.find('>', at);
      at = end == std::string::npos ? d.size() : end + 1;
    } else if (b == '&') {
      ++n.entity;
      const char first = at + 1 < d.size() ? d[at + 1] : 0;
      const char second = at + 2 < d.size() ? d[at + 2] : 0;
      at += first == 'g' || first == 'l' ? 4
            : first == 'q'               ? 6
            : first == 'a'               ? (second == 'm' ? 5 : 6)
                                         : 1;
    } else if (b == '\n' || b == '\r') {
      ++n.lineEnd;
      ++at;
    } else if (b == '\t') {
      ++n.tab;
      ++at;
    } else if (b >= 0xE0 && b < 0xF0) {
      ++n.threeByte;
      at += 3;
    } else if (b >= 0xC0 && b < 0xE0) {
      ++n.twoByte;
      at += 2;
    } else if (b == 0 || b >= 0x80) {
      ++n.other;
      ++at;
    } else {
      ++n.plain;
      ++at;
    }
  }
  return n;
}

}  // namespace tq::bench
