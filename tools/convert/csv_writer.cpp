#include "csv_writer.h"

namespace pstf::convert {

namespace {

constexpr size_t kBlock = 64 * 1024;

// What decides the quotes: the special characters anywhere, the spaces at either end; and what
// decides the guard of a spreadsheet-safe cell: its first character (two bytes are enough to
// tell a C1 control, U+0080 to U+009F, which UTF-8 writes C2 80 to C2 9F).
struct CellLook {
  bool special = false;
  int front = -1, second = -1, back = -1;

  void See(std::string_view bytes) {
    if (bytes.empty()) return;
    if (front < 0) {
      front = static_cast<unsigned char>(bytes.front());
      if (bytes.size() > 1) second = static_cast<unsigned char>(bytes[1]);
    } else if (second < 0) {
      second = static_cast<unsigned char>(bytes.front());
    }
    back = static_cast<unsigned char>(bytes.back());
    special = special || bytes.find_first_of(",\"\r\n") != std::string_view::npos;
  }
  bool NeedsQuotes() const { return special || front == ' ' || back == ' '; }
  bool ReadsAsFormula() const {
    return front == '=' || front == '+' || front == '-' || front == '@' ||
           (front >= 0 && front < 0x20) || front == 0x7F ||
           (front == 0xC2 && second >= 0x80 && second <= 0x9F);
  }
};

// Every byte of the cell, parts and separators, in order.
template <typename Each>
void ForEachPiece(const CellParts& parts, std::string_view join, Each&& each) {
  bool firstPart = true;
  parts([&](SpoolReader& text, uint64_t pos, uint64_t length) {
    if (!firstPart) each(join);
    firstPart = false;
    const uint64_t end = pos + length;
    for (std::string_view piece; !(piece = text.From(pos, end)).empty(); pos += piece.size()) {
      each(piece);
    }
  });
}

}  // namespace

void WriteCsvCell(Sink& out, bool first, const CellParts& parts, std::string_view join,
                  CellStyle style) {
  CellLook look;
  ForEachPiece(parts, join, [&](std::string_view piece) { look.See(piece); });
  std::string made;
  if (!first) made.push_back(',');
  const bool quote = look.NeedsQuotes();
  if (quote) made.push_back('"');
  if (style.spreadsheetSafe && look.ReadsAsFormula()) made.push_back('\'');
  ForEachPiece(parts, join, [&](std::string_view piece) {
    if (!quote) {
      made.append(piece);
    } else {
      for (const char c : piece) {
        if (c == '"') made.push_back('"');
        made.push_back(c);
      }
    }
    if (made.size() >= kBlock) {
      out.Write(made);
      made.clear();
    }
  });
  if (quote) made.push_back('"');
  out.Write(made);
}

void EndCsvRow(Sink& out) { out.Write("\r\n"); }

void AppendCsvRow(std::string& out, const std::vector<std::string>& cells) {
  StringSink sink(out);
  for (size_t i = 0; i < cells.size(); ++i) {
    WriteCsvCell(sink, i == 0,
                 [&](const CellPart& each) {
                   SpoolReader text(cells[i]);
                   each(text, 0, cells[i].size());
                 },
                 {});
  }
  EndCsvRow(sink);
}

}  // namespace pstf::convert
