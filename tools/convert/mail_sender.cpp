/*
 * Settles the From, the Sender and the envelope address of a message from the gathered sender
 * fields. DeriveSenders checks the sending agent's address first, since several later choices
 * depend on it, then settles From, then decides whether a Sender adds anything to it, and last
 * takes the envelope address from those results. InternetAddress judges whether a field's text can
 * serve as an address; text that cannot may still become a name, with a note that says why.
 */
#include "mail_sender.h"

namespace pstf::convert {

namespace {

constexpr std::string_view kRepresenting = "MAIL_SENT_REPRESENTING_EMAIL_ADDRESS";
constexpr std::string_view kSenderAddress = "MAIL_SENDER_EMAIL_ADDRESS";

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A field's text as a name: control characters as spaces, blanks at the ends trimmed.
std::string AsName(std::string_view text) {
  return std::string(Trimmed(NameWithoutControls(text)));
}

// A field that holds only blanks counts as absent, so it neither wins a place in the order of
// sources nor earns a note.
bool Present(const std::optional<FieldValue>& v) { return v && !AsName(v->text).empty(); }

// The internet address a field gives: its text, alone or in angle brackets, when its type field
// (if any) says SMTP. Otherwise nullopt, and `why` says what it is instead.
std::optional<std::string> InternetAddress(const std::optional<FieldValue>& address,
                                           const std::optional<FieldValue>& type,
                                           std::string& why) {
  // Read without a check: `address` must hold a value, which callers make sure of with Present.
  std::string_view text = Trimmed(address->text);
  if (Present(type) && !EqualIgnoringCase(Trimmed(type->text), "SMTP")) {
    why = "is no internet address (its type is " + QuotedForNote(Trimmed(type->text), 20) + ")";
    return std::nullopt;
  }
  if (text.size() >= 2 && text.front() == '<' && text.back() == '>') {
    text = Trimmed(text.substr(1, text.size() - 2));
  }
  if (IsMailAddress(text)) return std::string(text);
  why = HasEncodedWordLookAlike(text) ? "holds text mail readers decode (=?): never an address"
                                      : "is no internet address";
  return std::nullopt;
}

std::string PrintableName(const std::optional<FieldValue>& name) {
  return name ? AsName(name->text) : std::string();
}

}  // namespace

Senders DeriveSenders(const SenderFields& f, ConversionNotes& notes) {
  Senders s;
  std::string why;
  std::optional<std::string> senderAddress;
  // Kept apart from `why`: both addresses can fail, and each note needs its own reason.
  std::string senderWhy;
  if (Present(f.senderAddress))
    senderAddress = InternetAddress(f.senderAddress, f.senderType, senderWhy);
  const std::string senderName = PrintableName(f.senderName);
  // Set where From is built with the agent's own address or name, so that the agent is not
  // considered again for Sender.
  bool fromSendingAgent = false;

  if (f.fromPeople > 0) {
    s.fromFields = true;
    const Person& first = *f.firstFrom;
    if (f.fromPeople == 1 && first.nameOnly == NameOnly::NoAddress) {
      std::optional<std::string> address;
      if (Present(f.representingAddress)) {
        address = InternetAddress(f.representingAddress, f.representingType, why);
      }
      // The names must match exactly, case included: a From of "Ann" does not take the address of
      // an agent named "ann".
      if (!address && senderAddress && senderName == first.box.name) {
        address = senderAddress;
        fromSendingAgent = true;
      }
      if (address) {
        // From is now the single mailbox in `from`, so the steps below must read its address there
        // and not from the MAIL_FROM people.
        s.fromFields = false;
        s.fromNameTookAddress = true;
        s.from = {first.box.name, *address};
      }
    }
  } else if (Present(f.representingAddress)) {
    if (auto address = InternetAddress(f.representingAddress, f.representingType, why)) {
      // The sending agent's fields name the same mailbox where it sent for itself.
      const bool same = senderAddress && EqualIgnoringCase(*senderAddress, *address);
      // Where the addresses differ, the agent's name belongs to another mailbox, so From gets the
      // address with no name.
      s.from = {same ? senderName : std::string(), *address};
    } else {
      s.from.name = AsName(f.representingAddress->text);
      notes.Add(f.representingAddress->at, kRepresenting, f.representingAddress->text,
                why + ": From names the sender by it, without an address");
    }
  } else if (Present(f.senderAddress) || !senderName.empty()) {
    fromSendingAgent = true;
    if (senderAddress) {
      s.from = {senderName, *senderAddress};
    } else {
      // An empty name here means the address field is present, by the condition of this branch, so
      // reading it is sound.
      s.from.name = senderName.empty() ? AsName(f.senderAddress->text) : senderName;
      if (Present(f.senderAddress)) {
        notes.Add(f.senderAddress->at, kSenderAddress, f.senderAddress->text,
                  senderWhy + ": From names the sender without an address");
      }
    }
  } else {
    s.nobody = true;
  }

  // The one From address, when From is a single mailbox: Sender is written only to differ.
  std::optional<std::string> singleFrom;
  if (!s.fromFields && !s.from.address.empty()) {
    singleFrom = s.from.address;
  } else if (s.fromFields && f.fromPeople == 1 && f.firstFromAddress) {
    // With several people in From this stays empty, and an agent with a usable address is then
    // written as Sender even if it is one of them.
    singleFrom = f.firstFromAddress;
  }
  // Where From came from the agent, its address is already in use or its failure already noted; a
  // second note would repeat it.
  if (!fromSendingAgent && Present(f.senderAddress)) {
    if (!senderAddress) {
      notes.Add(f.senderAddress->at, kSenderAddress, f.senderAddress->text,
                senderWhy + ": no Sender");
    } else if (!singleFrom || !EqualIgnoringCase(*singleFrom, *senderAddress)) {
      s.sender = Mailbox{senderName, *senderAddress};
    }
  }

  if (!s.from.address.empty()) {
    s.envelope = s.from.address;
  } else if (s.fromFields && f.firstFromAddress) {
    // Of several From people, the first with an address is taken, ahead of any Sender.
    s.envelope = *f.firstFromAddress;
  } else if (s.sender) {
    s.envelope = s.sender->address;
  } else {
    s.envelope = "MAILER-DAEMON";
  }
  return s;
}

}  // namespace pstf::convert
