// Which id a message's Message-ID holds. The document's own message id field comes first: the
// first one in the form <left@right>. Only where the document has no such field at all does the
// Message-ID line of its own header block (transport_headers.h) stand in: a field that holds no
// id in its form says the document has an id, one that cannot be written, and the block, which
// is as easy to forge as any field, is not taken over it. eml, mbox, Maildir, csv, json and the
// Python module all ask this one choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversion_notes.h"
#include "transport_headers.h"

namespace pstf::convert {

// The field type of the document's own message id.
inline constexpr std::string_view kMessageIdType = "MAIL_INTERNET_MESSAGE_ID";

// What became of one message id field.
enum class IdField {
  Taken,       // its text is the id: it needs no X- header of its own
  NotAnId,     // not in the form <left@right>
  AfterFirst,  // an id, but a field before it gave one
};

class MessageIdChoice {
 public:
  // A message id field, in document order; `notes`, when given, hears of one not in its form
  // (the Message-ID it does not give). A field's text longer than any id may be given cut after
  // kLongestMessageId + 1 bytes: it is no id either way.
  IdField SeeField(std::string text, int64_t at, ConversionNotes* notes);
  // Whether the header block's Message-ID line gives the id, the document having no message id
  // field; only then is what of that line does not read worth a note.
  bool FromBlock() const { return !fieldSeen_; }
  // The id, once every field has been seen; `block`: the ids of the document's first header
  // block, null when it has none.
  std::optional<std::string> Id(const ThreadIds* block) const;

 private:
  std::optional<std::string> fromField_;
  bool fieldSeen_ = false;
};

}  // namespace pstf::convert
