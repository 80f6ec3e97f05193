// Reading a tag: its closing mark, its name, and for a begin_tag the attribute that names the
// field type. Malformed markup is never rejected; the rest of the tag is passed over.
//
// A tag whose `>` is already in the reader's buffer is scanned straight from the buffer. The reader
// is not moved while the scan works out what the tag does; before each output call it is put where
// reading byte by byte would stand, so a host that asks for the position from inside its routine
// sees the same, and the host is asked for no byte the byte-wise reading would not ask for. Any
// other tag is read byte by byte through the reader, and so are the attributes of a begin_tag
// whose value holds an entity: an entity's letters are taken by count and may run past the `>`.
// The scan gives up on those before it has changed anything. The byte-wise reader is the plain
// statement of how a tag is read; the scan does the same over bytes it knows are there.
#include "markup/tags.h"

#include <cstring>

#include "input/reader.h"
#include "interface/output.h"
#include "markup/byte_scan.h"
#include "markup/decode.h"
#include "markup/tables.h"

namespace pstf {

namespace {

constexpr bool IsSpace(int c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool IsQuote(int c) { return c == '"' || c == '\''; }

// What a byte can mean somewhere in a tag, for the scans; each place tests the bits it knows. The
// `>` has none: the scans stop at the tag's `>` by its address.
enum TagByte : uint8_t {
  kSpace = 1,
  kSlash = 2,
  kEquals = 4,
  kQuote = 8,
  kEntity = 16,  // `&`
  kNul = 32,
};

constexpr struct TagByteTable {
  uint8_t of[256];
  constexpr TagByteTable() : of() {
    for (int b = 0; b < 256; ++b) {
      uint8_t f = 0;
      if (IsSpace(b)) f = kSpace;
      if (b == '/') f = kSlash;
      if (b == '=') f = kEquals;
      if (IsQuote(b)) f = kQuote;
      if (b == '&') f = kEntity;
      if (b == 0) f = kNul;
      of[b] = f;
    }
  }
} kTagByte;

static_assert(kTagByte.of[0x61] == 0 && kTagByte.of[0x80] == 0 && kTagByte.of[0x0B] == 0,
              "a, 0x80, VT stored");

// "type" as a little-endian word of its four bytes: the one attribute name looked for.
constexpr uint32_t kTypeWord = 't' | 'y' << 8 | 'p' << 16 | 'e' << 24;

// Byte-wise buffers: room for the limit and a NUL, rounded up to whole words for the lookups.
constexpr size_t Room(int limit) { return (static_cast<size_t>(limit) + 1 + 7) / 8 * 8; }

// A tag name, wherever it was read.
struct TagName {
  NameRef name;
  bool closing;
};

// The calls that open a field of this type. The host gets the address of a copy of the markCode,
// which lives only for this call.
void OpenField(const PstfProc* p, const PstfTypeEntry* type) {
  const int32_t markCode = type->markCode;
  EmitLeadCode(p, type->leadCode);
  EmitLeadMark(p);
  EmitFieldBegin(p, p->data.save.fieldNo, &markCode);
}

// Drops bytes through the next `>`; the end of input is left for the read loop. The buffered bytes
// are searched where they lie; the host is asked for more exactly when a get would ask it.
void SkipToTagEnd(PstfReader* r) {
  for (;;) {
    const uint8_t* const end = ReaderAheadEnd(r);
    if (const uint8_t* close = scan::Find(ReaderAhead(r), end, '>')) {
      ReaderTakeTo(r, close + 1);
      return;
    }
    ReaderTakeTo(r, end);
    const int c = ReaderGet(r);
    if (c == '>') return;
    if (c == END_OF_INPUT) {
      ReaderUnget(r);
      return;
    }
  }
}

// ---- From the buffer ---------------------------------------------------------------------------
// The scans run over the bytes from the reader's cursor up to `close`, the first `>` among them,
// which ends every place of a tag: so they need no test for the end of the buffer.

// The tag name, the reader standing just after the `<`. Returns where the reader stands once the
// name and the byte that ended it are taken.
const uint8_t* ScanTagName(const uint8_t* at, const uint8_t* close, const uint8_t* end,
                           TagName* tag) {
  tag->closing = *at == '/';
  at += tag->closing;
  const uint8_t* const name = at;
  // The `>` ends the name and stays for the tag's end; so does MAX_TAG_NAME, reading nothing more.
  const uint8_t* const limit = close - name < MAX_TAG_NAME ? close : name + MAX_TAG_NAME;
  // A space or / ends the name and is used up; a NUL ends what is compared of it.
  const scan::Found f = scan::FirstOf<scan::NameEnds>(name, limit, end);
  tag->name = {name, static_cast<size_t>((f.nul != nullptr ? f.nul : f.stop) - name)};
  return f.stop != limit ? f.stop + 1 : limit;
}

enum class Outcome { GaveUp, NoField, Field };

struct ScannedAttributes {
  Outcome outcome;
  const uint8_t* at;  // where the reader stands when the attribute list is over
  const PstfTypeEntry* type;
};

// The attributes of a begin_tag, up to and including the first one named `type`, from `at` (the
// reader's cursor) on; the reader is not moved. Gives up at an entity in a value.
ScannedAttributes ScanAttributes(const uint8_t* at, const uint8_t* close, const uint8_t* end) {
  constexpr ScannedAttributes kGaveUp = {Outcome::GaveUp, nullptr, nullptr};
  for (;;) {
    // The name: white space dropped, compared up to its first NUL. A / or the `>` ends the list
    // and stays.
    uint32_t firstBytes = 0;
    int beforeNul = 0;
    bool nul = false;
    int stored = 0;
    // The usual case, `type=` as it stands, read as a whole.
    if (close - at >= 5 && lookup::WindowAt<uint32_t>(at) == kTypeWord && at[4] == '=') {
      firstBytes = kTypeWord;
      beforeNul = 4;
      stored = MAX_ATTR_NAME;
      at += 5;
    }
    while (stored < MAX_ATTR_NAME) {
      if (at == close) return {Outcome::NoField, at, nullptr};
      const uint8_t c = *at;
      const uint8_t f = kTagByte.of[c];
      if (f & kSlash) return {Outcome::NoField, at, nullptr};
      ++at;
      if (f & kSpace) continue;
      if (f & kEquals) break;
      ++stored;
      if (nul) continue;
      if (c == 0) {
        nul = true;
        continue;
      }
      if (beforeNul < 4) firstBytes |= static_cast<uint32_t>(c) << (8 * beforeNul);
      ++beforeNul;
    }

    // Nothing may stand between the `=` and the quote; the `>` stays, anything else is used up.
    if (at == close) return {Outcome::NoField, at, nullptr};
    if ((kTagByte.of[*at++] & kQuote) == 0) return {Outcome::NoField, at, nullptr};

    // The value, through its closing quote. Its 64th character completes it; when the `>` comes
    // first, it cuts the value off.
    const uint8_t* const value = at;
    const bool room = close - value >= MAX_ATTR_VALUE;
    const uint8_t* const limit = room ? value + MAX_ATTR_VALUE : close;
    const scan::Found f = scan::FirstOf<scan::ValueEnds>(value, limit, end);
    if (f.stop != limit && *f.stop == '&') return kGaveUp;
    const uint8_t* const valueNul = f.nul;
    at = f.stop;
    const uint8_t* const valueEnd = at;
    if (at != limit) {
      ++at;  // the closing quote
    } else if (!room) {
      return {Outcome::NoField, at, nullptr};
    } else {
      // Complete: the rest is passed over through its quote, the `>` left for the tag's end.
      while (at != close && (kTagByte.of[*at++] & kQuote) == 0) {
      }
    }

    if (beforeNul != 4 || firstBytes != kTypeWord) continue;
    const size_t length = static_cast<size_t>((valueNul != nullptr ? valueNul : valueEnd) - value);
    const PstfTypeEntry* type = FindType({value, length});
    return {type != nullptr ? Outcome::Field : Outcome::NoField, at, type};
  }
}

// ---- Byte by byte ------------------------------------------------------------------------------

// The length of `stored` bytes read into a buffer, up to the first NUL: the lookups compare no
// further.
size_t LengthToNul(const uint8_t* buffer, size_t stored) {
  const void* nul = std::memchr(buffer, 0, stored);
  return nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - buffer) : stored;
}

// Reads the tag name into `name` (room for MAX_TAG_NAME and a NUL, in whole words).
TagName ReadTagName(PstfReader* r, uint8_t* name, size_t room) {
  std::memset(name, 0, room);
  TagName tag{};
  tag.closing = true;
  if (ReaderGet(r) != '/') {
    ReaderUnget(r);
    tag.closing = false;
  }
  size_t n = 0;
  while (n < MAX_TAG_NAME) {
    const int c = ReaderGet(r);
    if (IsSpace(c) || c == '/') break;
    if (c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      break;
    }
    name[n++] = static_cast<uint8_t>(c);
  }
  tag.name = {name, LengthToNul(name, n)};
  return tag;
}

enum class NameEnd { Equals, Full, ListOver };

// An attribute name: white space anywhere in it is dropped; `=` ends it. `*length` is its length up
// to the first NUL.
NameEnd ReadAttrName(PstfReader* r, uint8_t* name, size_t* length) {
  size_t n = 0;
  NameEnd end = NameEnd::Full;
  while (n < MAX_ATTR_NAME) {
    const int c = ReaderGet(r);
    if (IsSpace(c)) continue;
    if (c == '=') {
      end = NameEnd::Equals;
      break;
    }
    if (c == '/' || c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      end = NameEnd::ListOver;
      break;
    }
    name[n++] = static_cast<uint8_t>(c);
  }
  *length = LengthToNul(name, n);
  return end;
}

// After a value has reached MAX_ATTR_VALUE: drop bytes through the next quote, leaving a `>` or
// the end of input for whoever reads next. Entities are not decoded here.
void PassOverValue(PstfReader* r) {
  for (;;) {
    const int c = ReaderGet(r);
    if (IsQuote(c)) return;
    if (c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      return;
    }
  }
}

// A quoted value, after its opening quote. Returns false when a raw `>` or the end of input cut
// it off, which ends the attribute list; else `*length` is its length up to the first NUL.
bool ReadAttrValue(PstfReader* r, uint8_t* value, size_t* length) {
  size_t n = 0;
  for (;;) {
    int c = ReaderGet(r);
    if (IsQuote(c)) break;
    if (c == '>' || c == END_OF_INPUT) {
      ReaderUnget(r);
      return false;
    }
    if (c == '&') c = DecodeEntity(r);  // an entity's character never ends the value
    value[n++] = static_cast<uint8_t>(c);
    if (n == MAX_ATTR_VALUE) {
      PassOverValue(r);
      break;
    }
  }
  *length = LengthToNul(value, n);
  return true;
}

// The attributes of a begin_tag byte by byte, from `tagPos` on. Returns true when a field opened.
__attribute__((noinline)) bool ReadAttributes(PstfProc* p) {
  PstfReader* r = p->data.reader;
  // Where the reader already stands: from the buffer, or from the host when the name took the
  // buffer's last byte.
  ReaderSeek(r, static_cast<uint32_t>(p->data.save.tagPos));
  uint8_t name[Room(MAX_ATTR_NAME)] = {};
  uint8_t value[Room(MAX_ATTR_VALUE)] = {};
  for (;;) {
    size_t nameLength = 0;
    if (ReadAttrName(r, name, &nameLength) == NameEnd::ListOver) return false;

    const int quote = ReaderGet(r);
    if (!IsQuote(quote)) {
      // Nothing may stand between the `=` and the quote, white space included.
      if (quote == '>' || quote == END_OF_INPUT) ReaderUnget(r);
      return false;
    }
    size_t valueLength = 0;
    if (!ReadAttrValue(r, value, &valueLength)) return false;

    if (nameLength != 4 || std::memcmp(name, "type", 4) != 0) continue;
    const PstfTypeEntry* type = FindType({value, valueLength});
    if (type == nullptr) return false;
    OpenField(p, type);
    return true;
  }
}

// ---- Both --------------------------------------------------------------------------------------

// Everything after the name: the entry it matched (or null), the tag's output, and its end.
// `close` is the tag's `>` in the buffer when the tag was scanned, else null; `given` the
// attributes of a begin_tag when they are known already, else null. Inlined into each caller, so
// that what the caller knows of these (the short spellings know them all) folds its tests away.
__attribute__((always_inline)) inline int32_t ActOnTag(PstfProc* p, const PstfTagEntry* e,
                                                       bool closing, const uint8_t* close,
                                                       const ScannedAttributes* given = nullptr) {
  PstfReader* r = p->data.reader;
  int32_t kind = 0;
  if (e != nullptr) {
    kind = e->kind;
    p->data.tagValue = e->value;
  }
  p->data.save.tagPos = static_cast<int32_t>(ReaderPosition(r));

  uint32_t effective = static_cast<uint32_t>(kind);
  if (kind != 0 && closing) effective |= CLOSING_TAG_FLAG;

  // Where the reader stands when the output calls begin.
  const uint8_t* at = ReaderAhead(r);
  const uint8_t* const end = ReaderAheadEnd(r);
  int32_t result = 0;
  bool acted = true;
  if (effective == TAG_KIND_END) {
    // The routine sees the instance already holding the advanced number.
    const uint32_t n = p->data.save.fieldNo;
    p->data.save.fieldNo = n + 1;
    EmitFieldEnd(p, n);
  } else if (effective == (TAG_KIND_P | CLOSING_TAG_FLAG)) {
    result = EmitBreak(p, BREAK_PARA);
  } else if (effective == TAG_KIND_BEGIN) {
    const ScannedAttributes s = given != nullptr   ? *given
                                : close != nullptr ? ScanAttributes(at, close, end)
                                                   : ScannedAttributes{};
    if (s.outcome == Outcome::GaveUp) {
      acted = ReadAttributes(p);
      close = nullptr;
    } else {
      ReaderTakeTo(r, s.at);
      at = s.at;
      acted = s.outcome == Outcome::Field;
      if (acted) OpenField(p, s.type);
    }
  } else {
    acted = false;
  }
  // A host that moved the reader from inside its routine has it read on from there. (A reader
  // standing where it stood has the same bytes: only a get can refill it, and a host does not
  // read through an instance from inside that instance's own call.)
  if (close != nullptr && ReaderAhead(r) == at && ReaderAheadEnd(r) == end)
    ReaderTakeTo(r, close + 1);
  else
    SkipToTagEnd(r);
  // Cut in its tail: read again when it made no output, passed over next time when it did.
  if (acted)
    ReaderNoteTail(r);
  else
    ReaderElementCut(r);
  return result;
}

// A tag whose `>` is not in the buffer.
__attribute__((noinline)) int32_t HandleTagBytewise(PstfProc* p) {
  PstfReader* r = p->data.reader;
  uint8_t name[Room(MAX_TAG_NAME)];
  const TagName tag = ReadTagName(r, name, sizeof name);
  // Cut off by a host failure: the name may be incomplete, so the tag is left to be read again.
  if (ReaderElementCut(r)) return 0;
  return ActOnTag(p, FindTag(p->data.save.tagTable, tag.name), tag.closing, nullptr);
}

// The tags of the markup as a writer of documents spells them, known by their first bytes when
// sixteen are buffered after the `<` (HandleTag): `<p>`, `</p>`, `<end_tag>` (ActOnShortTag), and
// `<begin_tag type="` with a value of fewer than 63 bytes, no `&` or `>` in it and the tag's `>`
// right after its quote (ActOnBeginTag). For those the scans would find what these find, so the
// name, where the reader stands after it, the tag's `>` and a begin_tag's attributes are given
// without them. The names are still looked up: the tables are the host's to change.
constexpr uint64_t Word(const char (&s)[9]) {
  uint64_t w = 0;
  for (int i = 8; i-- > 0;) w = w << 8 | static_cast<uint8_t>(s[i]);
  return w;
}

// What ends the value of a known begin_tag: a quote, or what would make the scans read it
// otherwise (an entity's `&`, a `>` that would end the tag inside it).
struct KnownValueEnds {
  static bool Has(uint8_t c) { return c == '"' || c == '\'' || c == '&' || c == '>'; }
  static uint32_t Candidates(__m128i v) { return scan::Matches<'"', '\'', '&', '>', 0>(v); }
};

// The three spellings of a name and a `>` alone.
enum class ShortTag { kP, kClosingP, kEndTag };

// One of them, its bytes from `at` (just after the `<`) on buffered: the name is taken, up to the
// `>` that ends it and the tag. Each spelling has a function of its own: ActOnTag's tests on the
// kind its entry gives are still made (the host may rewrite the table), but each copy of them
// then goes one way for its spelling, and each function saves only the registers its path needs.
template <ShortTag S>
__attribute__((noinline)) int32_t ActOnShortTag(PstfProc* p, const uint8_t* at) {
  constexpr bool kClosing = S == ShortTag::kClosingP;
  constexpr size_t kLength = S == ShortTag::kEndTag ? 7 : 1;
  constexpr uint64_t kWord = S == ShortTag::kEndTag ? Word("end_tag\0") : 'p';
  const uint8_t* const close = at + kClosing + kLength;
  ReaderTakeTo(p->data.reader, close);
  // A begin_tag's attributes are not known here: if the host made this name a begin_tag, they are
  // read byte by byte, as for any tag whose attributes the scan gives up on.
  constexpr ScannedAttributes kUnread = {Outcome::GaveUp, nullptr, nullptr};
  return ActOnTag(p, FindTagWord(p->data.save.tagTable, kWord, kLength), kClosing, close, &kUnread);
}

// Any tag that is not one of the known spellings: its `>` and its name found by the scans.
__attribute__((noinline)) int32_t HandleOtherTag(PstfProc* p) {
  PstfReader* r = p->data.reader;
  const uint8_t* const at = ReaderAhead(r);
  const uint8_t* const end = ReaderAheadEnd(r);
  const uint8_t* const close = scan::Find(at, end, '>');
  if (close == nullptr) return HandleTagBytewise(p);

  TagName tag;
  ReaderTakeTo(r, ScanTagName(at, close, end, &tag));
  return ActOnTag(p, FindTag(p->data.save.tagTable, tag.name), tag.closing, close);
}

// `<begin_tag type="`, its sixteen bytes from `at` on buffered: when its value ends as a known
// begin_tag's does, the name (two words) and the value's type are looked up and the tag acted on
// in a function of its own; else it goes on as any other tag.
__attribute__((noinline)) int32_t ActOnBeginTag(PstfProc* p, const uint8_t* at) {
  PstfReader* r = p->data.reader;
  const uint8_t* const end = ReaderAheadEnd(r);
  const uint8_t* const value = at + 16;
  const uint8_t* const limit = end - value > MAX_ATTR_VALUE - 1 ? value + MAX_ATTR_VALUE - 1 : end;
  const scan::Found f = scan::FirstOf<KnownValueEnds>(value, limit, end);
  const uint8_t* const quote = f.stop;
  if (quote == limit || end - quote < 2 || !IsQuote(*quote) || quote[1] != '>') {
    return HandleOtherTag(p);
  }
  const size_t length = static_cast<size_t>((f.nul != nullptr ? f.nul : quote) - value);
  const PstfTypeEntry* const type = FindType({value, length});
  const ScannedAttributes s = {type != nullptr ? Outcome::Field : Outcome::NoField, quote + 1,
                               type};
  ReaderTakeTo(r, at + 10);  // the name and the space after it
  const PstfTagEntry* const e =
      FindTagWords(p->data.save.tagTable, Word("begin_ta"), Word("g\0\0\0\0\0\0\0"), 9);
  return ActOnTag(p, e, false, quote + 1, &s);
}

}  // namespace

// Which tag this is, as far as its first words tell, and nothing else: each kind goes on in
// a function of its own, so this one saves no register and its calls are jumps.
int32_t HandleTag(PstfProc* p) {
  const PstfReader* r = p->data.reader;
  const uint8_t* const at = ReaderAhead(r);
  if (ReaderAheadEnd(r) - at >= 16) {
    const uint64_t w = lookup::WordAt(at);
    if (w == Word("end_tag>")) return ActOnShortTag<ShortTag::kEndTag>(p, at);
    if (w == Word("begin_ta") && lookup::WordAt(at + 8) == Word("g type=\""))
      return ActOnBeginTag(p, at);
    if ((w & 0xFFFF) == Word("p>\0\0\0\0\0\0")) return ActOnShortTag<ShortTag::kP>(p, at);
    if ((w & 0xFFFFFF) == Word("/p>\0\0\0\0\0")) return ActOnShortTag<ShortTag::kClosingP>(p, at);
  }
  return HandleOtherTag(p);
}

void ResumeTagTail(PstfReader* r) {
  if (!ReaderTakeTail(r)) return;
  SkipToTagEnd(r);
  ReaderNoteTail(r);
}

}  // namespace pstf
