#include "body_encoding.h"

#include <cstdio>

namespace pstfdump {

namespace {

// Encoded lines, the soft break's = included, are at most 76 characters long.
constexpr size_t kLineLimit = 76;

// A line an mbox writer quotes: "From " after any number of ">". The body never holds one, so
// that the quoting never changes it, and mbox readers that do not unquote read it right too.
bool MboxWouldQuote(std::string_view line) {
  const size_t marks = line.find_first_not_of('>');
  return marks != std::string_view::npos && line.substr(marks, 5) == "From ";
}

bool IsPlainLine(std::string_view line) {
  if (line.size() > kLineLimit || MboxWouldQuote(line) || line.substr(0, 1) == ".") return false;
  for (const char ch : line) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\t') || c > 0x7E) return false;
  }
  return true;
}

template <typename Each>
void ForEachLine(std::string_view body, Each&& each) {
  size_t start = 0;
  while (start < body.size()) {
    size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    each(body.substr(start, end - start));
    start = end + 1;
  }
}

void AppendEncodedLine(std::string& out, std::string_view line, std::string_view lineEnd) {
  size_t length = 0;  // of the encoded line being written
  for (size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    // The guard holds at the start of every encoded line, soft breaks' included.
    const auto encode = [&](bool lineStart, char(&piece)[4]) -> size_t {
      const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
      const bool guarded = lineStart && (c == '.' || MboxWouldQuote(line.substr(i)));
      if (literal && !guarded) {
        piece[0] = static_cast<char>(c);
        return 1;
      }
      std::snprintf(piece, sizeof piece, "=%02X", c);
      return 3;
    };
    char piece[4];
    size_t n = encode(length == 0, piece);
    // Room for the piece and, unless it ends the line, for a soft break after it.
    if (length + n > kLineLimit - (last ? 0 : 1)) {
      out += "=";
      out += lineEnd;
      length = 0;
      n = encode(true, piece);
    }
    out.append(piece, n);
    length += n;
  }
  out += lineEnd;
}

}  // namespace

EncodedBody EncodeBody(std::string_view body, std::string_view lineEnd) {
  bool plain = true;
  ForEachLine(body, [&](std::string_view line) { plain = plain && IsPlainLine(line); });
  EncodedBody result{plain ? "7bit" : "quoted-printable", {}};
  ForEachLine(body, [&](std::string_view line) {
    if (plain) {
      result.text.append(line);
      result.text += lineEnd;
    } else {
      AppendEncodedLine(result.text, line, lineEnd);
    }
  });
  return result;
}

}  // namespace pstfdump
