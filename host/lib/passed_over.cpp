#include "passed_over.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace tq::host::detail {

namespace {

// "its 12 bytes are", "its 1 byte is".
std::string Bytes(int64_t n) {
  return n == 1 ? "its 1 byte is" : "its " + std::to_string(n) + " bytes are";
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

bool PassedOver::Walk(const uint8_t* bytes, int64_t offset, size_t n, bool final, NoteOut* out,
                      bool callAtEnd) {
  // Notes are written only while they are wanted; past that they are counted.
  NoteOut* notes = nullptr;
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
        if (--dropLeft == 0) mode = Text;
        continue;
      case InTag: {
        bool ended = false;
        const size_t taken = tag.Take(bytes + i, n - i, tables, &ended);
        // Only a tag the markup does not have is shown in a note.
        const bool shown = tag.kind == TagWalk::Reading || tag.kind == TagWalk::Unknown;
        if (shown && tagBytes < static_cast<int64_t>(kTagShown)) {
          const size_t kept = std::min(taken, kTagShown - static_cast<size_t>(tagBytes));
          std::memcpy(tagHead + tagBytes, bytes + i, kept);
        }
        tagBytes += static_cast<int64_t>(taken);
        i += taken - 1;
        if (ended) TagEnded(false, out);
        continue;
      }
      case Text: break;
    }
    if (b == '<') {
      StartTag(at);
      i = WholeTag(bytes, i, n, callAtEnd, out);
      continue;
    }
    if (!textOutput || b == '\t') continue;
    if (b == 0 || (b >= 0x80 && b <= 0xBF)) {
      if (counted()) {
        notes->Add(at, NoteKind::InvalidUtf8,
                   "byte " + Hex(b) + " begins no UTF-8 character: dropped");
      }
      continue;
    }
    if (b >= 0xF0) {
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

void PassedOver::StartTag(int64_t at) {
  mode = InTag;
  tagStart = at;
  tagHead[0] = '<';
  tagBytes = 1;
  tagActed = false;
  tag.Start();
}

// Where a tag ends is plain in two cases, which are most tags: no > comes before a call made
// inside it (after its call the filter passes over the rest of the tag to its >, and what the
// tag is its call says), or no & comes before its first > (only the letters of an entity, in a
// value of a begin_tag, can take a > without ending the tag). In the second only its name is
// read, and for a begin_tag, which then made no call, its attributes for the note. Any other
// tag is walked byte by byte from its <. Gives the index of the last byte taken.
size_t PassedOver::WholeTag(const uint8_t* bytes, size_t at, size_t n, bool callAtEnd,
                            NoteOut* out) {
  const auto* close = static_cast<const uint8_t*>(std::memchr(bytes + at + 1, '>', n - at - 1));
  if (close == nullptr) {
    if (!callAtEnd) return at;
    tag.kind = TagWalk::Inert;
    tag.place = TagWalk::Rest;
    tagBytes = static_cast<int64_t>(n - at);
    return n - 1;
  }
  const size_t length = static_cast<size_t>(close - (bytes + at));  // from the < to the >
  if (std::memchr(bytes + at + 1, '&', length - 1) != nullptr) return at;
  PassWhole(bytes + at, length + 1, out);
  return at + length;
}

bool PassedOver::PassIfOneTag(const uint8_t* bytes, int64_t offset, size_t n, NoteOut* notes) {
  if (mode != Text || n < 2 || bytes[0] != '<' || bytes[n - 1] != '>') return false;
  if (std::memchr(bytes + 1, '>', n - 2) != nullptr ||
      std::memchr(bytes + 1, '&', n - 2) != nullptr) {
    return false;
  }
  StartTag(offset);
  PassWhole(bytes, n, notes);
  return true;
}

// The tag of `n` bytes at `bytes`, from its < to its >, that ends where its first > is.
void PassedOver::PassWhole(const uint8_t* bytes, size_t n, NoteOut* out) {
  tag.TakeName(bytes + 1, n - 2, tables);
  tagBytes = static_cast<int64_t>(n);
  if (tag.kind == TagWalk::Unknown) {
    std::memcpy(tagHead, bytes, std::min(n, kTagShown));
  } else if (tag.kind == TagWalk::Begin) {
    // A begin_tag passed over whole made no call: its field did not open.
    bool ended = false;
    tag.Start();
    tag.Take(bytes + 1, n - 1, tables, &ended);
  }
  TagEnded(false, out);
}

void PassedOver::CopyLive(const PassedOver& from) {
  mode = from.mode;
  textOutput = from.textOutput;
  tagActed = from.tagActed;
  dropLeft = from.dropLeft;
  unknownField = from.unknownField;
  tables = from.tables;
  tagStart = from.tagStart;
  tagBytes = from.tagBytes;
  if (mode != InTag) return;
  if (from.tag.kind == TagWalk::Reading || from.tag.kind == TagWalk::Unknown) {
    std::memcpy(tagHead, from.tagHead, static_cast<size_t>(std::min<int64_t>(tagBytes, kTagShown)));
  }
  tag.CopyLive(from.tag);
}

void PassedOver::End(NoteOut* notes) {
  if (mode != InTag) return;
  tag.End(tables);
  TagEnded(true, notes);
}

// A tag that ended without a call of its own says something the user cannot see when it is a
// begin_tag (its field did not open) or a name the markup does not have (it is dropped whole).
void PassedOver::TagEnded(bool atEnd, NoteOut* notes) {
  mode = Text;
  if (tagActed || (tag.kind != TagWalk::Begin && tag.kind != TagWalk::Unknown)) return;
  if (tag.kind == TagWalk::Begin) unknownField = true;
  if (notes == nullptr) return;
  if (!notes->Wants()) {
    notes->CountOnly();
    return;
  }
  if (tag.kind == TagWalk::Unknown) {
    const int64_t head = std::min<int64_t>(tagBytes, kTagShown);
    notes->Add(tagStart, NoteKind::UnknownTag,
               "\"" + Shown(tagHead, static_cast<size_t>(head)) +
                   (tagBytes > head ? "\"... " : "\" ") + "is no tag of the markup: " +
                   Bytes(tagBytes) + (atEnd ? " dropped, to the end of the input" : " dropped"));
  } else if (tag.type == TagWalk::TypeRead) {
    const std::string_view type = tag.TypeAsWritten();
    notes->Add(tagStart, NoteKind::UnknownFieldType,
               "field type \"" + Shown(type.data(), type.size()) + (tag.shownCut ? "..." : "") +
                   "\" is not known to the filter: no field opens, its text reads as text "
                   "outside fields");
  } else {
    notes->Add(tagStart, NoteKind::UnknownFieldType,
               "begin_tag without a readable type=\"...\": no field opens, its text reads as "
               "text outside fields");
  }
}

}  // namespace tq::host::detail
