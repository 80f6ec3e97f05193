// The bytes between two output calls that the filter used up without a call of their own: a tab,
// tags that give nothing (<p>, a begin_tag whose type is unknown), bytes that give no character.
//
// This is no second reader of the markup. It walks only the bytes that the interface's positions
// show were passed over, knows only where a tag ends and how long a dropped UTF-8 sequence is, and
// says whether a run of bytes could have been passed over at all: that is how the document layer
// finds which bytes before a position belong to the call made there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tq/host/document.h"

namespace tq::host::detail {

// Receives the notes a walk finds; null for a trial walk.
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

// Bytes of the tag being walked that are kept: enough for its name and a type attribute.
inline constexpr size_t kTagKept = 200;

struct PassedOver {
  enum Mode : uint8_t { Text, InTag, Dropping };
  Mode mode = Text;
  bool textOutput = true;
  bool tagActed = false;      // the open tag made calls (a field mark, a break)
  uint8_t dropLeft = 0;       // bytes of a dropped sequence still to come
  int64_t tagStart = 0;       // offset of the open tag's <
  size_t tagLength = 0;       // bytes of it kept, after the <
  char tag[kTagKept];         // the first tagLength bytes are set
  bool unknownField = false;  // a begin_tag opened no field: the next stray end_tag is its end

  // Walks `n` bytes at `offset`. False when a byte is met that the filter would have made a call
  // for (the run cannot have been passed over); with `final` (the end of the input follows) such
  // bytes are the cut-off rest of a sequence or entity and are noted instead.
  bool Walk(const uint8_t* bytes, int64_t offset, size_t n, bool final, NoteOut* notes);

  // The state a trial walk needs, without the open tag's bytes.
  PassedOver Trial() const {
    PassedOver t;
    t.mode = mode;
    t.textOutput = textOutput;
    t.tagActed = true;  // a trial says nothing about the tags it passes
    t.dropLeft = dropLeft;
    return t;
  }
};

// `n` bytes for a note: printable ASCII as it is, " and \ escaped, anything else \xHH.
std::string Shown(const char* bytes, size_t n);

}  // namespace tq::host::detail
