#include "tag_walk.h"

#include <algorithm>
#include <cstring>

namespace tq::host::detail {

namespace {

constexpr bool IsSpace(uint8_t c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
constexpr bool IsQuote(uint8_t c) { return c == '"' || c == '\''; }

constexpr uint32_t kClosing = 0x80000000u;

// The bytes that end a run of a tag name's letters or of a value's characters.
enum : uint8_t { kEndsName = 1, kEndsValue = 2, kEndsAttrName = 4 };

constexpr struct RunEnds {
  uint8_t of[256];
  constexpr RunEnds() : of() {
    for (int b = 0; b < 256; ++b) {
      const auto c = static_cast<uint8_t>(b);
      // A NUL ends no name, but ends what is compared of it: it is taken on its own.
      if (IsSpace(c) || c == '/' || c == '>' || c == 0) of[b] |= kEndsName;
      if (IsSpace(c) || c == '=' || c == '/' || c == '>' || c == 0) of[b] |= kEndsAttrName;
      if (IsQuote(c) || c == '>' || c == '&') of[b] |= kEndsValue;
    }
  }
} kRunEnds;

static_assert(kRunEnds.of[uint8_t{'>'}] == (kEndsName | kEndsValue | kEndsAttrName) &&
              kRunEnds.of[uint8_t{'a'}] == 0);

// How many of the first `n` bytes come before one that ends the run.
inline size_t Run(const uint8_t* bytes, size_t n, uint8_t ends) {
  size_t i = 0;
  while (i < n && (kRunEnds.of[bytes[i]] & ends) == 0) ++i;
  return i;
}

// The same, copying them to `to` on the way.
inline size_t CopiedRun(const uint8_t* bytes, size_t n, uint8_t ends, uint8_t* to) {
  size_t i = 0;
  for (; i < n; ++i) {
    const uint8_t c = bytes[i];
    if ((kRunEnds.of[c] & ends) != 0) break;
    to[i] = c;
  }
  return i;
}

}  // namespace

static_assert(PSTF_TAG_NAME_FIELD % 8 == 0 && kMaxTagName < PSTF_TAG_NAME_FIELD,
              "a stored name and its NUL fit the field's whole words");

// The first entry of the active table whose field holds the name's first `length` bytes and
// then a NUL, as the filter compares (a name of 30 bytes or fewer never fills the field), or
// null: an empty name, a table past those PSTFInit holds, no such entry.
const PstfTagEntry* TagWalk::FindTag(const MarkupTables& tables, size_t length) const {
  if (tables.init == nullptr || tables.tagTable >= PSTF_TAG_TABLE_COUNT || length == 0) {
    return nullptr;
  }
  const PstfTagTable& t = tables.init->tagTables[tables.tagTable];
  const size_t slots = std::min<size_t>(t.entryCount, PSTF_TAG_TABLE_SLOTS);
  const size_t words = length / 8 + 1;  // the NUL included
  const uint64_t lastMask = ~uint64_t{0} >> (8 * (7 - length % 8));
  uint64_t want[PSTF_TAG_NAME_FIELD / 8];
  std::memcpy(want, name, sizeof want);
  want[words - 1] &= lastMask;  // the bytes after a NUL inside the name are not compared
  for (size_t i = 0; i < slots; ++i) {
    uint64_t field[PSTF_TAG_NAME_FIELD / 8];
    std::memcpy(field, t.entries[i].name, sizeof field);
    field[words - 1] &= lastMask;
    size_t w = 0;
    while (w < words && field[w] == want[w]) ++w;
    if (w == words) return &t.entries[i];
  }
  return nullptr;
}

void TagWalk::Start() {
  place = Open;
  kind = Reading;
  type = NoType;
  closing = attrNul = keep = shownCut = false;
  nameLength = attrStored = attrLength = valueLength = entityLeft = shownLength = 0;
  nameCompared = kNoNul;
  std::memset(name, 0, sizeof name);
}

void TagWalk::CopyLive(const TagWalk& from) {
  place = from.place;
  kind = from.kind;
  type = from.type;
  closing = from.closing;
  nameLength = from.nameLength;
  nameCompared = from.nameCompared;
  attrStored = from.attrStored;
  attrLength = from.attrLength;
  attrNul = from.attrNul;
  valueLength = from.valueLength;
  entityLeft = from.entityLeft;
  keep = from.keep;
  shownLength = from.shownLength;
  shownCut = from.shownCut;
  // The bytes stored for each place matter only while it lasts, a type's until the tag ends.
  if (place == Open || place == Name) std::memcpy(name, from.name, sizeof name);
  if (place == AttrName || place == AttrQuote) std::memcpy(attr, from.attr, sizeof attr);
  if (keep) std::memcpy(shown, from.shown, shownLength);
}

void TagWalk::NameRead(const MarkupTables& tables) {
  place = Rest;
  const size_t compared = nameCompared != kNoNul ? nameCompared : nameLength;
  const PstfTagEntry* e = FindTag(tables, compared);
  if (e == nullptr) {
    kind = Unknown;
    return;
  }
  uint32_t effective = static_cast<uint32_t>(e->kind);
  if (effective != 0 && closing) effective |= kClosing;
  if (effective == TAG_KIND_END) {
    kind = FieldEnd;
  } else if (effective == (TAG_KIND_P | kClosing)) {
    kind = Break;
  } else if (effective == TAG_KIND_BEGIN) {
    kind = Begin;
    place = AttrName;
  } else {
    kind = Inert;
  }
}

inline void TagWalk::StartValue() {
  place = Value;
  valueLength = 0;
  // Only a type attribute's value is shown in a note; the name is complete by now.
  keep = attrLength == 4 && std::memcmp(attr, "type", 4) == 0;
  shownLength = 0;
  shownCut = false;
}

inline void TagWalk::Keep(uint8_t b) {
  if (!keep) return;
  if (shownLength < kTypeShown) {
    shown[shownLength++] = static_cast<char>(b);
  } else {
    shownCut = true;
  }
}

inline void TagWalk::ValueCharacter() {
  ++valueLength;
  place = valueLength == kMaxAttrValue ? ValueRest : Value;
}

inline void TagWalk::TakeEntity(int length, int taken) {
  entityLeft = static_cast<uint8_t>(length - taken);
  place = EntityRest;
  if (entityLeft == 0) ValueCharacter();
}

inline void TagWalk::ValueRead() {
  if (!keep) {
    place = AttrName;
    attrStored = attrLength = 0;
    attrNul = false;
    return;
  }
  // The first type attribute decides; nothing after it is looked at.
  place = Rest;
  type = TypeRead;
}

size_t TagWalk::TakeNameBytes(const uint8_t* bytes, size_t n, const MarkupTables& tables) {
  size_t i = 0;
  if (place == Open) {
    place = Name;
    if (bytes[0] == '/') {
      closing = true;
      ++i;
    }
  }
  while (i < n) {
    const size_t run = CopiedRun(bytes + i, std::min(n - i, kMaxTagName - nameLength), kEndsName,
                                 name + nameLength);
    nameLength = static_cast<uint8_t>(nameLength + run);
    i += run;
    if (nameLength == kMaxTagName) {
      NameRead(tables);
      break;
    }
    if (i == n) break;
    const uint8_t c = bytes[i];
    if (c != 0) {
      // White space or a / ends the name and is taken; a > is left to end the tag.
      if (c != '>') ++i;
      NameRead(tables);
      break;
    }
    // A NUL is stored like any byte; the name is compared up to it.
    if (nameCompared == kNoNul) nameCompared = nameLength;
    name[nameLength++] = 0;
    ++i;
    if (nameLength == kMaxTagName) {
      NameRead(tables);
      break;
    }
  }
  return i;
}

void TagWalk::TakeName(const uint8_t* bytes, size_t n, const MarkupTables& tables) {
  TakeNameBytes(bytes, n, tables);
  // What follows the bytes (the tag's >, or the call made after the name) ends the name.
  if (place == Open || place == Name) NameRead(tables);
}

size_t TagWalk::Take(const uint8_t* bytes, size_t n, const MarkupTables& tables, bool* ended) {
  // Each place takes a run of the bytes it keeps or counts, then looks at the byte that ended
  // the run: takes it, or leaves it for the place it moves to.
  size_t i = 0;
  while (i < n) {
    switch (place) {
      case Open:
      case Name: i += TakeNameBytes(bytes + i, n - i, tables); break;
      case AttrName: {
        // White space anywhere in the name is dropped; `=` ends it.
        const size_t run =
            Run(bytes + i, std::min(n - i, kMaxAttrName - attrStored), kEndsAttrName);
        // The first four bytes before a NUL are kept, and counted to five, to tell `type` from
        // every other name.
        for (size_t k = 0; !attrNul && k < run && attrLength + k < sizeof attr; ++k) {
          attr[attrLength + k] = static_cast<char>(bytes[i + k]);
        }
        if (!attrNul) {
          attrLength = static_cast<uint8_t>(std::min<size_t>(attrLength + run, sizeof attr + 1));
        }
        attrStored = static_cast<uint8_t>(attrStored + run);
        i += run;
        if (attrStored == kMaxAttrName) {
          place = AttrQuote;
          break;
        }
        if (i == n) return n;
        const uint8_t c = bytes[i];
        if (c == '/' || c == '>') {
          place = Rest;
        } else if (c == '=') {
          place = AttrQuote;
          ++i;
        } else if (c == 0) {
          attrNul = true;
          ++attrStored;
          ++i;
          if (attrStored == kMaxAttrName) place = AttrQuote;
        } else {
          ++i;  // white space
        }
        break;
      }
      case AttrQuote:
        // Nothing may stand between the = and the quote: else the list is over, and a > still
        // ends the tag.
        if (IsQuote(bytes[i])) {
          StartValue();
          ++i;
        } else {
          place = Rest;
        }
        break;
      case Value: {
        const size_t most = std::min(n - i, kMaxAttrValue - valueLength);
        size_t run;
        if (keep && shownLength + most <= kTypeShown) {
          run = CopiedRun(bytes + i, most, kEndsValue,
                          reinterpret_cast<uint8_t*>(shown) + shownLength);
          shownLength = static_cast<uint8_t>(shownLength + run);
        } else {
          run = Run(bytes + i, most, kEndsValue);
          for (size_t k = 0; k < run; ++k) Keep(bytes[i + k]);
        }
        valueLength = static_cast<uint8_t>(valueLength + run);
        i += run;
        if (valueLength == kMaxAttrValue) {
          place = ValueRest;
          break;
        }
        if (i == n) return n;
        const uint8_t c = bytes[i];
        if (IsQuote(c)) {
          ++i;
          ValueRead();
        } else if (c == '>') {
          place = Rest;
        } else {  // an entity: its letters are taken by count, whatever they are
          Keep(c);
          ++i;
          place = EntityFirst;
        }
        break;
      }
      case EntityFirst: {
        const uint8_t c = bytes[i++];
        Keep(c);
        if (c == 'a') {
          place = EntitySecond;
        } else {
          TakeEntity(EntityOf(c, 0).length, 1);
        }
        break;
      }
      case EntitySecond: {
        const uint8_t c = bytes[i++];
        Keep(c);
        TakeEntity(EntityOf('a', c).length, 2);
        break;
      }
      case EntityRest:
        Keep(bytes[i++]);
        if (--entityLeft == 0) ValueCharacter();
        break;
      case ValueRest: {
        // A value at its limit: its rest is dropped through its quote, entities undecoded. A >
        // ends it too, and is left to end the tag.
        const uint8_t c = bytes[i];
        if (IsQuote(c)) {
          ++i;
          ValueRead();
        } else if (c == '>') {
          ValueRead();
        } else {
          Keep(c);
          ++i;
        }
        break;
      }
      case Rest: {
        // Mostly the > comes at once (after the type attribute, after a name).
        for (const size_t near = std::min(n, i + 8); i < near; ++i) {
          if (bytes[i] == '>') {
            *ended = true;
            return i + 1;
          }
        }
        const void* close = std::memchr(bytes + i, '>', n - i);
        if (close == nullptr) return n;
        *ended = true;
        return static_cast<size_t>(static_cast<const uint8_t*>(close) - bytes) + 1;
      }
    }
  }
  return n;
}

}  // namespace tq::host::detail
