// Readers for what the writers write, small and separate from them, so that a test can say what
// a reader gets back rather than which bytes were written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pstf::convert::test {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Splits a header block into physical lines without their line ends.
inline std::vector<std::string> Lines(std::string_view text, std::string_view lineEnd) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(lineEnd, start);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + lineEnd.size();
  }
  return lines;
}

// The value of one header field (one logical line, "Name: value" folded) as a reader gets it:
// unfolded, and "=?utf-8?q?...?=" words decoded, the space between two of them dropped.
inline std::string HeaderValue(std::string_view field, std::string_view lineEnd) {
  std::string unfolded;
  for (const std::string& line : Lines(field, lineEnd)) unfolded += line;
  const size_t colon = unfolded.find(':');
  std::string_view value = std::string_view(unfolded).substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  std::string out;
  bool lastEncoded = false;
  size_t i = 0;
  while (i < value.size()) {
    const size_t space = value.find(' ', i);
    const std::string_view word =
        value.substr(i, space == std::string_view::npos ? space : space - i);
    const bool encoded = word.size() >= 12 && word.substr(0, 10) == "=?utf-8?q?" &&
                         word.substr(word.size() - 2) == "?=";
    if (encoded) {
      if (!out.empty() && !lastEncoded) out.push_back(' ');
      const std::string_view payload = word.substr(10, word.size() - 12);
      for (size_t k = 0; k < payload.size(); ++k) {
        if (payload[k] == '_') {
          out.push_back(' ');
        } else if (payload[k] == '=' && k + 2 < payload.size()) {
          out.push_back(
              static_cast<char>(HexValue(payload[k + 1]) * 16 + HexValue(payload[k + 2])));
          k += 2;
        } else {
          out.push_back(payload[k]);
        }
      }
    } else {
      if (!out.empty() || i > 0) out.push_back(' ');
      out += word;
    }
    lastEncoded = encoded;
    if (space == std::string_view::npos) break;
    i = space + 1;
  }
  return out;
}

// Quoted-printable back to bytes; lines joined by a line feed.
inline std::string DecodeQuotedPrintable(std::string_view text, std::string_view lineEnd) {
  std::string out;
  for (const std::string& line : Lines(text, lineEnd)) {
    bool soft = false;
    for (size_t k = 0; k < line.size(); ++k) {
      if (line[k] != '=') {
        out.push_back(line[k]);
      } else if (k + 1 == line.size()) {
        soft = true;
      } else {
        out.push_back(static_cast<char>(HexValue(line[k + 1]) * 16 + HexValue(line[k + 2])));
        k += 2;
      }
    }
    if (!soft) out.push_back('\n');
  }
  return out;
}

}  // namespace pstf::convert::test
