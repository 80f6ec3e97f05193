#include "shown.h"

#include <cstdio>

namespace pstfdump {

namespace {

// The well-formed UTF-8 sequence at s[i]: its length and code point, or length 0.
size_t Decode(std::string_view s, size_t i, uint32_t* cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    *cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    *cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    *cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 1; k < n; ++k) {
    if (k > 1 && (byte(i + k) < 0x80 || byte(i + k) > 0xBF)) return 0;
    *cp = (*cp << 6) | (byte(i + k) & 0x3Fu);
  }
  return n;
}

void AppendEscape(std::string& out, const char* form, unsigned value) {
  char text[12];
  std::snprintf(text, sizeof text, form, value);
  out += text;
}

bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// \uHHHH, or \UHHHHHHHH for a character beyond the first plane.
void AppendCodePointEscape(std::string& out, uint32_t cp) {
  AppendEscape(out, cp > 0xFFFF ? "\\U%08X" : "\\u%04X", cp);
}

// JSON's \u escape, lower case as for the C0 controls; a pair of them beyond the first plane.
void AppendJsonEscape(std::string& out, uint32_t cp) {
  if (cp > 0xFFFF) {
    cp -= 0x10000;
    AppendEscape(out, "\\u%04x", 0xD800 + (cp >> 10));
    cp = 0xDC00 + (cp & 0x3FF);
  }
  AppendEscape(out, "\\u%04x", cp);
}

}  // namespace

bool IsUnseen(uint32_t cp) {
  // Default_Ignorable_Code_Point, from Unicode's DerivedCoreProperties, and U+2028, U+2029.
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kUnseen[] = {
      {0x00AD, 0x00AD},   {0x034F, 0x034F}, {0x061C, 0x061C},   {0x115F, 0x1160},
      {0x17B4, 0x17B5},   {0x180B, 0x180F}, {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x206F},   {0x3164, 0x3164}, {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},
      {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
      {0xE0000, 0xE0FFF},
  };
  if (cp < 0xAD) return false;
  for (const Range& r : kUnseen) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

std::string ShownName(std::string_view bytes) {
  // Most names need nothing: printable ASCII without a backslash.
  bool plain = true;
  for (const char c : bytes) plain = plain && c >= 0x20 && c < 0x7F && c != '\\';
  if (plain) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    uint32_t cp = 0;
    const size_t n = Decode(bytes, i, &cp);
    if (n == 0) {
      AppendEscape(out, "\\x%02X", static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || cp == 0x7F) {
      AppendEscape(out, "\\x%02X", cp);
    } else if (IsControl(cp) || IsUnseen(cp)) {
      // \x is kept for single bytes, so a raw byte 0x85 and the character U+0085 stay apart.
      AppendCodePointEscape(out, cp);
    } else {
      out.append(bytes.substr(i, n));
    }
    i += n;
  }
  return out;
}

void AppendDocumentText(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    // Plain ASCII goes out in runs: most text is nothing else.
    size_t plain = i;
    while (plain < text.size()) {
      const auto c = static_cast<unsigned char>(text[plain]);
      if (c < 0x20 || c >= 0x7F || c == '\\' || c == '[' || c == ']') break;
      ++plain;
    }
    out.append(text.data() + i, plain - i);
    i = plain;
    if (i == text.size()) break;
    const auto b = static_cast<unsigned char>(text[i]);
    if (b == '\\' || b == '[' || b == ']') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    uint32_t cp = 0;
    const size_t n = Decode(text, i, &cp);
    if (n == 0) {  // the document layer gives valid UTF-8; anything else is shown, not passed on
      AppendEscape(out, "\\x%02X", b);
      ++i;
      continue;
    }
    if (IsControl(cp)) {
      AppendEscape(out, "\\x%02X", cp);
    } else if (IsBidiControl(cp)) {
      AppendEscape(out, "\\u%04X", cp);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
}

void AppendJsonString(std::string& out, std::string_view text) {
  size_t run = 0;  // start of the bytes that need no escape
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\') {
      ++i;
      continue;
    }
    uint32_t cp = b;
    size_t n = 1;
    if (b >= 0x80) {
      n = Decode(text, i, &cp);
      // Valid UTF-8 is what is given; a stray byte is passed as it stands rather than lost.
      if (n == 0 || !(IsControl(cp) || IsUnseen(cp))) {
        i += n == 0 ? 1 : n;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    i += n;
    run = i;
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: AppendJsonEscape(out, cp);
    }
  }
  out.append(text.data() + run, text.size() - run);
}

}  // namespace pstfdump
