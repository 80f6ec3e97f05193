// The bytes between two output calls that the filter used up without a call of their own: a tab,
// tags that give nothing (<p>, a begin_tag whose type is unknown, a name the markup does not
// have), bytes that give no character.
//
// It walks only the bytes that the interface's positions show were passed over, and says whether
// a run of bytes could have been passed over at all: that is how the document layer finds which
// bytes before a position belong to the call made there. For text it knows only how long a
// dropped UTF-8 sequence is; the elements that give characters it leaves to the layer, which
// matches each against the character sent. Tags it follows as the filter's tag reader takes them
// (tag_walk.h), since no call says where a tag ends: the same name lookup in the same tag table,
// the same begin_tag attributes up to the first type attribute, so that `<begin_tag t y p e="X">`
// is a type X that is not known, as it is for the filter. Most tags end plainly at their first
// > (no & before it) or are open at a call they made; those are taken whole, the rest byte by
// byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tag_walk.h"
#include "tq/host/document.h"

namespace tq::host::detail {

// Receives the notes a walk finds (held back while the walk may yet be undone).
class NoteOut {
 public:
  virtual void Add(int64_t offset, NoteKind kind, std::string message) = 0;
  // False once the notes shown are all taken: the rest are only counted, and a walk over a
  // long run of bad bytes need not write a message for each.
  virtual bool Wants() const = 0;
  virtual void CountOnly() = 0;

 protected:
  ~NoteOut() = default;
};

// Bytes of a tag kept from its <, for a note that shows what was dropped.
inline constexpr size_t kTagShown = 40;

struct PassedOver {
  enum Mode : uint8_t { Text, InTag, Dropping };
  Mode mode = Text;
  bool textOutput = true;
  bool tagActed = false;      // the open tag made calls (a field mark, a break)
  uint8_t dropLeft = 0;       // bytes of a dropped sequence still to come
  bool unknownField = false;  // a begin_tag opened no field: the next stray end_tag is its end
  MarkupTables tables;
  int64_t tagStart = 0;  // offset of the open tag's <
  int64_t tagBytes = 0;  // bytes of it walked, the < included
  char tagHead[kTagShown];
  TagWalk tag;

  // Walks `n` bytes at `offset`. False when a byte is met that the filter would have made a call
  // for (the run cannot have been passed over); with `final` (the end of the input follows) such
  // bytes are the cut-off rest of a sequence or entity and are noted instead.
  // `callAtEnd`: a call is made at the offset just after the run (the tag open there made it).
  bool Walk(const uint8_t* bytes, int64_t offset, size_t n, bool final, NoteOut* notes,
            bool callAtEnd = false);
  // Walks the `n` bytes at `offset` when they are one tag that ends at their last byte, as most
  // runs between a tag and the character after it are; else false, and nothing is walked.
  bool PassIfOneTag(const uint8_t* bytes, int64_t offset, size_t n, NoteOut* notes);
  // The input has ended: a tag still open ends with it.
  void End(NoteOut* notes);
  // This walk as `from` stands; of the open tag's bytes only those in use are copied, and none
  // when no tag is open.
  void CopyLive(const PassedOver& from);

 private:
  void TagEnded(bool atEnd, NoteOut* notes);
  void StartTag(int64_t at);
  size_t WholeTag(const uint8_t* bytes, size_t at, size_t n, bool callAtEnd, NoteOut* out);
  void PassWhole(const uint8_t* bytes, size_t n, NoteOut* out);
};

// `n` bytes for a note: printable ASCII as it is, " and \ escaped, anything else \xHH.
std::string Shown(const char* bytes, size_t n);

}  // namespace tq::host::detail
