#include "doc_markup.h"

#include "formats.h"

namespace pstfdump {

namespace {

// The names, marked as literals or not, joined as a sentence lists them.
std::string NameList(bool marked, bool withDefault) {
  std::string out;
  const auto formats = FormatTable();
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) out += i + 1 == formats.size() ? " or " : ", ";
    out += marked ? std::string("`") + formats[i].name + "`" : formats[i].name;
    if (i == 0 && withDefault) out += " (default)";
  }
  return out;
}

std::string Extensions() {
  std::string out;
  for (const FormatRow& f : FormatTable()) {
    out += (out.empty() ? "`" : ", `") + std::string(f.extension) + "`";
  }
  return out;
}

void Replace(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

void AppendRoff(std::string& out, std::string_view text, bool literal) {
  for (const char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && literal) {
      out += "\\-";  // a minus sign, as typed, not a hyphen
    } else {
      out += c;
    }
  }
}

void AppendMarkdown(std::string& out, std::string_view text, bool literal) {
  for (const char c : text) {
    if (c == '|') {
      out += "\\|";  // a cell ends there otherwise, even in a code span
    } else if (!literal && (c == '\\' || c == '*' || c == '_' || c == '[' || c == ']')) {
      out += '\\';
      out += c;
    } else if (!literal && c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
}

// Stands for a space inside a literal while a paragraph is wrapped.
constexpr char kUnbreakable = '\x1f';

void Append(std::string& out, std::string_view text, char mark, Medium medium) {
  switch (medium) {
    case Medium::Plain: out += text; return;
    case Medium::PlainUnbroken:
      for (const char c : text) out += c == ' ' && mark == '`' ? kUnbreakable : c;
      return;
    case Medium::Roff:
      out += mark == '`' ? "\\fB" : mark == '*' ? "\\fI" : "";
      AppendRoff(out, text, mark == '`');
      out += mark != 0 ? "\\fR" : "";
      return;
    case Medium::Markdown:
      if (mark != 0) out += mark;
      AppendMarkdown(out, text, mark == '`');
      if (mark != 0) out += mark;
      return;
  }
}

size_t Columns(std::string_view s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::string Wrap(std::string_view text, size_t column, size_t indent, size_t width) {
  std::string out;
  size_t at = column;
  bool lineEmpty = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!lineEmpty && at + 1 + Columns(word) > width) {
      out += "\n" + std::string(indent, ' ');
      at = indent;
      lineEmpty = true;
    }
    if (!lineEmpty) {
      out += ' ';
      ++at;
    }
    out += word;
    at += Columns(word);
    lineEmpty = false;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string Render(std::string_view marked, Medium medium) {
  std::string out;
  char open = 0;  // the mark of the span being read, or 0 in plain text
  size_t start = 0;
  for (size_t i = 0; i < marked.size(); ++i) {
    const char c = marked[i];
    // A * inside a literal is part of it; a ` ends only a literal.
    const bool closes = open != 0 && c == open;
    const bool opens = open == 0 && (c == '`' || c == '*');
    if (!closes && !opens) continue;
    Append(out, marked.substr(start, i - start), open, medium);
    open = opens ? c : 0;
    start = i + 1;
  }
  Append(out, marked.substr(start), open, medium);
  // A line of roff that begins with a dot or a quote would be read as a request.
  if (medium == Medium::Roff && !out.empty() && (out[0] == '.' || out[0] == '\'')) {
    out.insert(0, "\\&");
  }
  return out;
}

std::string Expand(std::string_view text, const OptionRow& option) {
  std::string out(text);
  Replace(out, "{formats}", NameList(true, true));
  Replace(out, "{extensions}", Extensions());
  Replace(out, "{range}", std::to_string(option.low) + " to " + std::to_string(option.high));
  return out;
}

std::string FormatNames() { return NameList(false, false); }

std::string HelpParagraph(std::string_view marked, size_t column, size_t indent, size_t width) {
  std::string out = Wrap(Render(marked, Medium::PlainUnbroken), column, indent, width);
  for (char& c : out) c = c == kUnbreakable ? ' ' : c;
  return out;
}

}  // namespace pstfdump
