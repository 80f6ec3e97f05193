/*
 * Renders a converted document as one HTML fragment with inline styles. DocumentHtml writes a
 * summary line and then calls Fields, Body and Notes for the parts that are not empty. Text from
 * the document goes through Escaped, which cuts it with AppendText and encodes it with
 * AppendEscaped, before Cell or a paragraph wraps it in markup. Whatever is added after that step
 * is inserted as it stands, so the order of escaping first and wrapping second must be kept.
 */
#include "html_view.h"

#include <cstdint>
#include <cstdio>

namespace py = pybind11;

namespace pstf {

namespace {

// So much of a document shows; the rest is said to be there, never dropped in silence. A notebook
// that is handed a view of millions of rows stops answering.
constexpr size_t kMaxRows = 500;
// Applies to each text separately, in UTF-8 bytes before escaping.
constexpr size_t kMaxTextBytes = 20000;

// Ends without a semicolon, because Cell puts one between it and the extra style.
constexpr const char* kCell =
    "padding:2px 6px;border-bottom:1px solid #ddd;vertical-align:top;"
    "text-align:left";
constexpr const char* kText = "white-space:pre-wrap;overflow-wrap:anywhere;word-break:break-word";
constexpr const char* kEscape = "color:#a00;font-family:monospace";

// A character that would not show as itself: controls but tab and line end, the bidirectional
// embeddings, overrides and isolates, the zero-width and direction marks, the line and paragraph
// separators, the byte-order mark, the soft hyphen and the interlinear annotation marks.
bool Invisible(uint32_t c) {
  // Tab and line end are left alone since the pre-wrap in kText makes them show.
  if (c < 0x20) return c != '\t' && c != '\n';
  return (c >= 0x7F && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF ||
         (c >= 0xFFF9 && c <= 0xFFFB);
}

// Appends `text` (UTF-8, as the document layer makes it) escaped for HTML text or attribute.
void AppendEscaped(std::string& out, std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length, and the mask below keeps its payload bits. For C3 A9 the
    // length is 2, the mask 0x1F leaves 3, and 3 << 6 | 0x29 is 0xE9. Bytes are taken to be valid
    // UTF-8; the bound on k only keeps a cut character from reading past the end.
    const size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t c = length == 1 ? b : b & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default:
        if (Invisible(c)) {
          char shown[16];
          std::snprintf(shown, sizeof shown, c < 0x100 ? "\\x%02x" : "\\u%04x", c);
          out += std::string("<span style=\"") + kEscape + "\">" + shown + "</span>";
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
}

// `text`, escaped, cut at kMaxTextBytes (at a character's start) with the rest counted.
void AppendText(std::string& out, const std::string& text) {
  size_t end = text.size();
  if (end > kMaxTextBytes) {
    // Steps back over continuation bytes. If a three-byte character starts at 19999, byte 20000 is
    // inside it, so the cut moves to 19999 and the character is counted with the rest.
    end = kMaxTextBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  AppendEscaped(out, std::string_view(text).substr(0, end));
  if (end < text.size()) {
    out += std::string("<span style=\"") + kEscape + "\"> [" + std::to_string(text.size() - end) +
           " more bytes]</span>";
  }
}

// Puts `inner` in unescaped, because callers pass markup as well as text; document text must come
// through Escaped first.
std::string Cell(const char* tag, const std::string& inner, const char* extra = "") {
  return std::string("<") + tag + " style=\"" + kCell + ";" + extra + "\">" + inner + "</" + tag +
         ">";
}

std::string Escaped(const std::string& text) {
  std::string out;
  AppendText(out, text);
  return out;
}

// Empty when nothing was left out. With 600 fields and 500 shown it says that 100 more are in
// doc.fields.
std::string More(size_t shown, size_t all, const char* what, const char* where) {
  if (shown == all) return "";
  return "<p style=\"margin:.3em 0\"><i>" + std::to_string(all - shown) + " more " + what +
         " not shown: " + where + " has them all.</i></p>";
}

// The file's name as UTF-8: bytes that a path held but that are not UTF-8 (kept by Python as
// surrogate escapes) as \xNN.
std::string FileName(const py::object& file) {
  // Encoding turns each surrogate escape back into its raw byte, and decoding then spells out the
  // bytes that are not UTF-8: a name holding the byte FF shows it as \xff. A surrogate that is no
  // such escape makes the encoding fail, and that Python error is passed on.
  py::str name = py::str(file);
  py::object raw = py::reinterpret_steal<py::object>(
      PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape"));
  if (!raw) throw py::error_already_set();
  py::object shown = raw.attr("decode")("utf-8", "backslashreplace");
  return shown.cast<std::string>();
}

std::string Fields(const DocumentData& d) {
  std::string h =
      "<table style=\"table-layout:fixed;width:100%;border-collapse:collapse;"
      "margin:.3em 0\"><colgroup><col style=\"width:3em\"><col style=\"width:28%\">"
      "<col style=\"width:6em\"><col></colgroup><thead><tr>" +
      Cell("th", "#") + Cell("th", "type") + Cell("th", "offset") + Cell("th", "text") +
      "</tr></thead><tbody>";
  const size_t shown = std::min(d.fields.size(), kMaxRows);
  for (size_t i = 0; i < shown; ++i) {
    const FieldRecord& f = d.fields[i];
    // A field without a type shows its lead and mark codes instead, so it can still be told apart.
    std::string type = f.type ? Escaped(*f.type)
                              : "<i>no type</i> (" + std::to_string(f.leadCode) + ", " +
                                    std::to_string(f.markCode) + ")";
    if (!f.closed) type += " <i>(not closed)</i>";
    h += "<tr>" + Cell("td", std::to_string(f.number)) + Cell("td", type, kText) +
         Cell("td", std::to_string(f.offset)) + Cell("td", Escaped(f.text), kText) + "</tr>";
  }
  h += "</tbody></table>" + More(shown, d.fields.size(), "fields", "doc.fields");
  return h;
}

std::string Body(const DocumentData& d) {
  std::string h;
  const size_t shown = std::min(d.body.size(), kMaxRows);
  for (size_t i = 0; i < shown; ++i) {
    h += std::string("<p style=\"margin:0 0 .4em;") + kText + "\">" + Escaped(d.body[i]) + "</p>";
  }
  return h + More(shown, d.body.size(), "paragraphs", "doc.paragraphs");
}

std::string Notes(const DocumentData& d, uint64_t counted) {
  if (d.notes.empty()) return "";
  std::string h =
      "<table style=\"table-layout:fixed;width:100%;border-collapse:collapse;"
      "margin:.3em 0\"><colgroup><col style=\"width:6em\"><col style=\"width:28%\">"
      "<col></colgroup><thead><tr>" +
      Cell("th", "offset") + Cell("th", "note") + Cell("th", "what") + "</tr></thead><tbody>";
  for (const NoteRecord& n : d.notes) {
    h += "<tr>" + Cell("td", std::to_string(n.offset)) + Cell("td", Escaped(n.kind), kText) +
         Cell("td", Escaped(n.message), kText) + "</tr>";
  }
  h += "</tbody></table>";
  // The document's count can exceed the records kept: 120 counted with 100 kept gives a line about
  // 20 more.
  if (counted > d.notes.size()) {
    h += "<p style=\"margin:.3em 0\"><i>" + std::to_string(counted - d.notes.size()) +
         " more notes counted (counts[\"notes\"]), as the tool counts them.</i></p>";
  }
  return h;
}

// A linear search of the few counters; a name that is absent counts as 0.
uint64_t Count(const DocumentData& d, const char* name) {
  for (const auto& [key, value] : d.counts) {
    if (key == name) return value;
  }
  return 0;
}

std::string Heading(const char* what) {
  return std::string("<p style=\"margin:.6em 0 .2em;font-weight:bold\">") + what + "</p>";
}

}  // namespace

std::string DocumentHtml(const PyDocument& doc) {
  const DocumentData& d = doc.data;
  const uint64_t notes = Count(d, "notes");
  // The totals here are the full sizes, not the numbers of rows shown below. The outer kText style
  // also wraps a long file name.
  std::string h = std::string("<div class=\"pstf-document\" style=\"max-width:100%;") + kText +
                  ";box-sizing:border-box\"><p style=\"margin:0 0 .3em\"><b>" +
                  Escaped(FileName(doc.file)) + "</b> (" + std::to_string(d.bytes) + " bytes, " +
                  std::to_string(d.fields.size()) + " fields, " + std::to_string(d.body.size()) +
                  " paragraphs, " + std::to_string(notes) + " notes)</p>";
  if (!d.fields.empty()) h += Heading("Fields") + Fields(d);
  if (!d.body.empty()) h += Heading("Body") + Body(d);
  if (!d.notes.empty()) h += Heading("Notes") + Notes(d, notes);
  return h + "</div>";
}

}  // namespace pstf
