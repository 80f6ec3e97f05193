// Where a tag ends and what it does, taken byte by byte as the filter's tag reader takes it.
//
// The filter tells the host nothing about a tag that makes no call, and not where any tag ends:
// the document layer learns that only from the position at the next call. To know which bytes
// before that position were the tag's, it follows the tag reader's own rules here: the closing
// mark, the name up to its limit and its lookup in the active tag table, and for a begin_tag the
// attributes up to the first one named type, white space dropped from their names, values cut at
// their limit, and an entity in a value taken by count, so that its letters may be a quote or the
// `>` itself. Everything after that first type attribute is passed over to the next `>`, as the
// filter passes it over. The tag table is the filter's exported one, read where it lies. Whether a
// type names a field type it does not look up: that changes nothing of where the tag ends, and
// the filter's field calls say it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tq_pstf.h"

namespace tq::host::detail {

// The table a tag's name is looked up in: the filter's PSTFInit and the number of the active tag
// table.
struct MarkupTables {
  const PstfInitBlock* init = nullptr;
  uint16_t tagTable = 0;
};

// What the letters after a & make, in text and in attribute values alike: the character, and how
// many bytes after the & the entity takes (its later letters are taken by count, not tested). Only
// `a` needs the second letter; a byte that begins no entity stands for itself.
struct Entity {
  int ch;
  int length;
};

constexpr Entity EntityOf(uint8_t first, uint8_t second) {
  switch (first) {
    case 'g': return {'>', 3};
    case 'l': return {'<', 3};
    case 'q': return {'"', 5};
    case 'a': return second == 'm' ? Entity{'&', 4} : Entity{'\'', 5};
    default: return {first, 1};
  }
}

// The filter's limits on what it stores of a tag.
inline constexpr size_t kMaxTagName = 30;
inline constexpr size_t kMaxAttrName = 45;
inline constexpr size_t kMaxAttrValue = 64;
// Bytes of a type attribute's value kept as written, for a note that shows it.
inline constexpr size_t kTypeShown = 80;

struct TagWalk {
  // What the tag is, once its name is read.
  enum Kind : uint8_t {
    Reading,   // the name is not read yet
    Unknown,   // a name the active tag table does not hold: dropped whole, with what it holds
    Begin,     // <begin_tag ...>: its attributes decide whether a field opens
    FieldEnd,  // <end_tag ...>: a field end is sent
    Break,     // </p ...>: a paragraph break is sent
    Inert,     // a name of the table in a form that does nothing (<p>, </end_tag>), or a tag
               // whose call says what it did
  };
  // What a begin_tag's attributes came to.
  enum Type : uint8_t {
    NoType,    // the attribute list ended before an attribute named type
    TypeRead,  // the first type attribute was read whole; its field opens if the type is known
  };
  enum Place : uint8_t {
    Open,          // just after the <
    Name,          // the tag name
    AttrName,      // an attribute name of a begin_tag
    AttrQuote,     // the byte after its =
    Value,         // its value
    EntityFirst,   // the letter after a & in the value
    EntitySecond,  // the letter after &a
    EntityRest,    // the letters taken by count
    ValueRest,     // a value past its limit, passed over to its quote
    Rest,          // what is left of the tag, passed over to its >
  };

  Place place = Open;
  Kind kind = Reading;
  Type type = NoType;
  bool closing = false;
  uint8_t nameLength = 0;         // bytes stored of the tag name
  uint8_t nameCompared = kNoNul;  // of them before its first NUL, when it has one
  uint8_t attrStored = 0;         // bytes stored of the attribute name
  uint8_t attrLength = 0;         // of them before its first NUL, counted to 5
  bool attrNul = false;
  uint8_t valueLength = 0;  // characters of the value, to its limit
  uint8_t entityLeft = 0;   // letters of the entity still to take
  bool keep = false;        // the value is a type attribute's: its bytes are kept
  uint8_t shownLength = 0;  // bytes of it kept as written
  bool shownCut = false;    // the value has more
  // Whole words, zero past what is stored: the lookup compares the name with its NUL a word at
  // a time.
  alignas(8) uint8_t name[PSTF_TAG_NAME_FIELD];
  char attr[4];
  char shown[kTypeShown];

  // A tag begins: its < has been taken. The name's bytes are cleared, since the lookup reads
  // them in words; the others are read only as far as they are counted.
  void Start();
  // Only the name, from the `n` bytes after the <: all the tag holds before the > that ends it,
  // or before a call made inside it. Gives the walk with the kind known.
  void TakeName(const uint8_t* bytes, size_t n, const MarkupTables& tables);
  // Takes bytes of the tag from `bytes`, up to `n` or through the > that ends it (then `*ended`
  // is set); gives how many it took.
  size_t Take(const uint8_t* bytes, size_t n, const MarkupTables& tables, bool* ended);
  // This walk as `from` stands, copying of the stored bytes only those in use.
  void CopyLive(const TagWalk& from);
  // The input ends inside the tag: a name cut off there is looked up as it stands.
  void End(const MarkupTables& tables) {
    if (place == Open || place == Name) NameRead(tables);
  }
  // A type attribute's value as it is written.
  std::string_view TypeAsWritten() const { return {shown, shownLength}; }

 private:
  static constexpr uint8_t kNoNul = 0xFF;
  void NameRead(const MarkupTables& tables);
  // The places Open and Name over `n` bytes; gives how many they took.
  size_t TakeNameBytes(const uint8_t* bytes, size_t n, const MarkupTables& tables);
  const PstfTagEntry* FindTag(const MarkupTables& tables, size_t length) const;
  void StartValue();
  void Keep(uint8_t b);
  void ValueCharacter();
  void TakeEntity(int length, int taken);
  void ValueRead();
};

}  // namespace tq::host::detail
