#include "body_encoding.h"

#include <cstdio>

namespace pstf::convert {

namespace {

// Encoded lines, the soft break's = included, are at most 76 characters long.
constexpr size_t kLineLimit = 76;
// What is made before it goes on to the sink.
constexpr size_t kBlock = 64 * 1024;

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

void Pass(std::string& made, Sink& out) {
  if (made.size() < kBlock) return;
  out.Write(made);
  made.clear();
}

}  // namespace

BodyEncoder::BodyEncoder(SpoolReader& body) : body_(body) {
  // A line longer than the limit is not plain: no line is looked at beyond that.
  std::string line;
  for (uint64_t pos = 0; plain_ && pos < body_.size(); ++pos) {
    line.clear();
    for (int c; (c = body_.At(pos)) >= 0 && c != '\n' && line.size() <= kLineLimit; ++pos) {
      line.push_back(static_cast<char>(c));
    }
    plain_ = IsPlainLine(line);
  }
}

void BodyEncoder::Write(std::string_view lineEnd, Sink& out) {
  if (plain_) {
    WritePlain(lineEnd, out);
  } else {
    WriteQuotedPrintable(lineEnd, out);
  }
}

void BodyEncoder::WritePlain(std::string_view lineEnd, Sink& out) {
  std::string made;
  const uint64_t size = body_.size();
  for (uint64_t pos = 0; pos < size;) {
    const std::string_view part = body_.From(pos, size);
    if (part.empty()) break;
    for (size_t start = 0; start < part.size();) {
      size_t end = part.find('\n', start);
      if (end == std::string_view::npos) end = part.size();
      made.append(part.substr(start, end - start));
      if (end < part.size()) made += lineEnd;
      start = end + 1;
    }
    pos += part.size();
    Pass(made, out);
  }
  // A last line without its line feed is a line too.
  if (size > 0 && body_.At(size - 1) != '\n') made += lineEnd;
  out.Write(made);
}

bool BodyEncoder::MboxWouldQuoteAt(uint64_t pos) {
  if (pos < runStart_ || pos >= runEnd_) {
    uint64_t after = pos;
    while (body_.At(after) == '>') ++after;
    constexpr std::string_view kFrom = "From ";
    runQuotes_ = true;
    for (size_t k = 0; k < kFrom.size() && runQuotes_; ++k) {
      runQuotes_ = body_.At(after + k) == static_cast<unsigned char>(kFrom[k]);
    }
    runStart_ = pos;
    runEnd_ = after + 1;
  }
  return runQuotes_;
}

void BodyEncoder::WriteQuotedPrintable(std::string_view lineEnd, Sink& out) {
  std::string made;
  const uint64_t size = body_.size();
  size_t length = 0;  // of the encoded line being written
  for (uint64_t i = 0; i < size; ++i) {
    const int c = body_.At(i);
    if (c < 0) break;
    if (c == '\n') {  // an empty line
      made += lineEnd;
      continue;
    }
    const bool last = i + 1 == size || body_.At(i + 1) == '\n';
    // The guard holds at the start of every encoded line, soft breaks' included.
    const auto encode = [&](bool lineStart, char(&piece)[4]) -> size_t {
      const bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
      const bool guarded =
          lineStart && (c == '.' || ((c == '>' || c == 'F') && MboxWouldQuoteAt(i)));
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
      made += "=";
      made += lineEnd;
      length = 0;
      n = encode(true, piece);
    }
    made.append(piece, n);
    length += n;
    if (last) {
      made += lineEnd;
      length = 0;
      ++i;  // past the line feed, when there is one
    }
    Pass(made, out);
  }
  out.Write(made);
}

EncodedBody EncodeBody(std::string_view body, std::string_view lineEnd) {
  SpoolReader reader(body);
  BodyEncoder encoder(reader);
  EncodedBody result{encoder.transferEncoding(), {}};
  StringSink sink(result.text);
  encoder.Write(lineEnd, sink);
  return result;
}

}  // namespace pstf::convert
