// Who sent a message, from every field that names a sender: the From and Sender headers and the
// address of an mbox separator line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "conversion_notes.h"
#include "mail_header.h"
#include "mail_people.h"

namespace pstf::convert {

// The From of a message whose document names no sender: a group with no members, which strict
// readers take, and whose name no reader takes for a person.
inline constexpr std::string_view kNoSender = "unknown-sender:;";

struct FieldValue {
  std::string text;
  int64_t at = -1;  // the field's offset in the document
};

// What the fields say of the sender, gathered in document order (the first field of each type).
struct SenderFields {
  uint64_t fromPeople = 0;                      // people in all MAIL_FROM fields
  std::optional<Person> firstFrom;              // the first of them
  std::optional<std::string> firstFromAddress;  // the first of them with an address
  std::optional<FieldValue> representingAddress, representingType;  // MAIL_SENT_REPRESENTING_*
  std::optional<FieldValue> senderName, senderAddress, senderType;  // MAIL_SENDER_*
};

struct Senders {
  // From: the MAIL_FROM fields' people as they are, or else `from` (a mailbox or a name alone),
  // or else, when `nobody`, kNoSender.
  bool fromFields = false;
  bool nobody = false;
  Mailbox from;
  // The one name of MAIL_FROM took its address from the represented sender's or the sending
  // agent's field, so it is no person kept as a name.
  bool fromNameTookAddress = false;
  std::optional<Mailbox> sender;  // who sent it, when not the single From mailbox
  std::string envelope;           // the From address, else the Sender's, else MAILER-DAEMON
};

// From, in this order: the MAIL_FROM fields (a name alone there takes the represented sender's
// address, or the sending agent's where the agent has that name); the represented sender's
// address; the sending agent's name and address; else nobody. An address whose type field
// names another kind than SMTP is no internet address, and its text is a name. Sender: the
// sending agent, where From does not come from it and its address differs. `notes` gets what
// could not be carried.
Senders DeriveSenders(const SenderFields& fields, ConversionNotes& notes);

}  // namespace pstf::convert
