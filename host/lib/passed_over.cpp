/*
 * Follows the input byte by byte and notes what yields no output: dropped bytes, elements cut off
 * by the end, and begin_tags that open no field. Walk is a state machine over text, tag and
 * dropping modes; its state lives in PassedOver, so a tag or a dropped sequence may continue in
 * the next call. It stops at the first text byte that can start an output element, and a tag that
 * closes without having acted goes to TagPassedOver.
 */
#include "passed_over.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace tq::host::detail {

namespace {

bool EndsName(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/'; }

// The value of the first type attribute of a begin_tag, as written: nothing is decoded, so the
// note shows the bytes the user must look for.
bool TypeValue(std::string_view attributes, std::string_view* value) {
  for (size_t at = attributes.find("type"); at != std::string_view::npos;
       at = attributes.find("type", at + 1)) {
    // Skips a match inside a longer name: in subtype="a" type="b" the first hit follows a 'b', so
    // the value found is b.
    if (at > 0 && !EndsName(attributes[at - 1])) continue;
    size_t i = at + 4;
    while (i < attributes.size() && (attributes[i] == ' ' || attributes[i] == '\t' ||
                                     attributes[i] == '\r' || attributes[i] == '\n')) {
      ++i;
    }
    if (i >= attributes.size() || attributes[i] != '=') continue;
    ++i;
    if (i >= attributes.size() || (attributes[i] != '"' && attributes[i] != '\'')) return false;
    const size_t begin = ++i;
    const size_t end = attributes.find_first_of("\"'", begin);
    if (end == std::string_view::npos) return false;
    *value = attributes.substr(begin, end - begin);
    return true;
  }
  return false;
}

// A tag that ended without a call of its own. Only a begin_tag says something the user cannot see:
// its field did not open.
void TagPassedOver(PassedOver& s, NoteOut* notes) {
  const std::string_view tag(s.tag, s.tagLength);
  if (tag.rfind("begin_tag", 0) != 0) return;
  // 9 is the length of "begin_tag". A longer name such as begin_tagged is refused, while
  // "begin_tag/" is accepted.
  if (tag.size() > 9 && !EndsName(tag[9])) return;
  // Set before notes is looked at, so the flag holds even when nobody collects notes.
  s.unknownField = true;
  if (notes == nullptr) return;
  if (!notes->Wants()) {
    notes->CountOnly();
    return;
  }
  std::string_view type;
  if (TypeValue(tag.substr(9), &type)) {
    notes->Add(s.tagStart, NoteKind::UnknownFieldType,
               "field type \"" + Shown(type.data(), type.size()) +
                   "\" is not known to the filter: no field opens, its text reads as text "
                   "outside fields");
  } else {
    notes->Add(s.tagStart, NoteKind::UnknownFieldType,
               "begin_tag without a readable type=\"...\": no field opens, its text reads as "
               "text outside fields");
  }
}

// Leading one bits of a lead byte: the length of the sequence the filter takes for it.
unsigned LeadingOnes(uint8_t b) {
  // 0xF0 is 11110000 and gives 4; 0xFF gives 8, where the bound ends the loop.
  unsigned n = 0;
  while (n < 8 && (b & (0x80u >> n)) != 0) ++n;
  return n;
}

std::string Hex(uint8_t b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

}  // namespace

// Backslashes are escaped along with quotes, so a literal \x0A in the input reads differently from
// a newline byte, which becomes \x0A.
std::string Shown(const char* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == '"' || b == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
    } else if (b >= 0x20 && b < 0x7F) {
      out.push_back(static_cast<char>(b));
    } else {
      char text[8];
      std::snprintf(text, sizeof text, "\\x%02X", b);
      out += text;
    }
  }
  return out;
}

// Returns false when it stops at a text byte that should yield a call and more input may follow.
// True means that all n bytes were walked or that the final input ended in an incomplete element.
bool PassedOver::Walk(const uint8_t* bytes, int64_t offset, size_t n, bool final, NoteOut* out) {
  // Notes are written only while they are wanted; past that they are counted.
  NoteOut* notes = nullptr;
  // True only when a note should be composed, with notes then set. Otherwise the event is at most
  // counted and its message is never built.
  const auto counted = [&] {
    if (out == nullptr) return false;
    if (out->Wants()) {
      notes = out;
      return true;
    }
    out->CountOnly();
    return false;
  };
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = bytes[i];
    const int64_t at = offset + static_cast<int64_t>(i);
    switch (mode) {
      case Dropping:
        // dropLeft is at least 3 on entry, since a lead byte of 0xF0 or above has four or more
        // leading ones, so the decrement cannot wrap.
        if (--dropLeft == 0) mode = Text;
        continue;
      case InTag:
        if (b == '>') {
          if (!tagActed) TagPassedOver(*this, out);
          mode = Text;
        } else if (tagLength < kTagKept) {
          // Bytes past kTagKept are not stored, but the tag still runs on to its '>'.
          tag[tagLength++] = static_cast<char>(b);
        }
        continue;
      case Text: break;
    }
    if (b == '<') {
      mode = InTag;
      tagStart = at;
      tagLength = 0;
      tagActed = false;
      continue;
    }
    // With text output off, only '<' matters, as tags must still be followed.
    if (!textOutput || b == '\t') continue;
    if (b == 0 || (b >= 0x80 && b <= 0xBF)) {
      if (counted()) {
        notes->Add(at, NoteKind::InvalidUtf8,
                   "byte " + Hex(b) + " begins no UTF-8 character: dropped");
      }
      continue;
    }
    if (b >= 0xF0) {
      // 0xF8 has five leading ones, so it and the 4 bytes after it are dropped, whatever those
      // bytes are; even a '<' among them opens no tag.
      const unsigned length = LeadingOnes(b);
      if (counted()) {
        if (length == 4) {
          notes->Add(at, NoteKind::BeyondBmp,
                     "four-byte UTF-8 sequence: its character, above U+FFFF, is dropped");
        } else {
          notes->Add(at, NoteKind::InvalidUtf8,
                     "byte " + Hex(b) + " begins no UTF-8 character: it and the " +
                         std::to_string(length - 1) + " bytes after it are dropped");
        }
      }
      mode = Dropping;
      dropLeft = static_cast<uint8_t>(length - 1);
      continue;
    }
    // Everything else gives a call when its element is complete.
    if (!final) return false;
    // counted() stands last in each condition, so an ordinary character is not counted. An '&'
    // fails the 0xC0 test below, so it is never counted twice.
    if (b == '&' && counted()) {
      notes->Add(at, NoteKind::NotAnEntity, "& at the end of the input: nothing is sent");
    } else if (b >= 0xC0 && counted()) {
      notes->Add(at, NoteKind::InvalidUtf8,
                 "UTF-8 sequence cut off by the end of the input: nothing is sent");
    }
    return true;
  }
  return true;
}

}  // namespace tq::host::detail
