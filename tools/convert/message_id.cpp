/*
 * Gathers a message's id from its own fields, with the header block as a fallback.
 */
#include "message_id.h"

#include "mail_address.h"

namespace pstf::convert {

IdField MessageIdChoice::SeeField(std::string text, int64_t at, ConversionNotes* notes) {
  // Set before the form is checked, so that a malformed field also rules out the block's id.
  fieldSeen_ = true;
  if (!IsMessageId(text)) {
    if (notes) {
      notes->Add(at, kMessageIdType, text, "is not in the form <left@right>: no Message-ID");
    }
    return IdField::NotAnId;
  }
  if (fromField_) return IdField::AfterFirst;
  fromField_ = std::move(text);
  return IdField::Taken;
}

std::optional<std::string> MessageIdChoice::Id(const ThreadIds* block) const {
  if (fieldSeen_) return fromField_;
  return block ? block->messageId : std::nullopt;
}

}  // namespace pstf::convert
