// What a conversion could not carry as the document writes it: a person kept as a name, a time
// that does not read as one, an id not in its form. Each is said of one field, at the field's
// offset in the document; the field's text itself is never lost (its X- header, its cell).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pstf::convert {

struct ConversionNote {
  int64_t offset;       // of the field's begin_tag; -1 when the field's place is not known
  std::string message;  // "MAIL_TO: \"Richard Roe\" has no address: ..."
};

class ConversionNotes {
 public:
  // At most `kept` notes are kept; the rest are counted.
  explicit ConversionNotes(size_t kept = 100) : kept_(kept) {}

  // A note on the field of `type` at `offset`: `quoted`, a part of its text (shortened when
  // long), then why; `quoted` empty: the note is about the field as a whole.
  void Add(int64_t offset, std::string_view type, std::string_view quoted, std::string_view why);

  // The notes kept, in the order of their offsets (those of one offset in the order added).
  void SortByOffset();

  const std::vector<ConversionNote>& kept() const { return notes_; }
  uint64_t count() const { return count_; }

 private:
  size_t kept_;
  std::vector<ConversionNote> notes_;
  uint64_t count_ = 0;
};

// `text` in double quotes for a note, cut to its first `most` bytes (never inside a character)
// and "..." when longer.
std::string QuotedForNote(std::string_view text, size_t most = 60);

}  // namespace pstf::convert
