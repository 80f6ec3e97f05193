#include "message_writer.h"

#include <optional>
#include <vector>

#include "body_encoding.h"
#include "mail_address.h"
#include "mail_date.h"
#include "mail_header.h"

namespace pstfdump {

namespace {

// What a field type becomes in a message beyond its X- header.
enum class Role {
  Other,
  To,
  Cc,
  Bcc,
  From,
  Subject,
  MessageId,
  SenderName,
  SenderAddress,
  Time,
  Importance,
  Priority,
  Sensitivity
};

struct RoleOfType {
  const char* type;
  Role role;
};

constexpr RoleOfType kRoles[] = {
    {"MAIL_TO", Role::To},
    {"MAIL_CC", Role::Cc},
    {"MAIL_BCC", Role::Bcc},
    {"MAIL_FROM", Role::From},
    {"MAIL_SUBJECT", Role::Subject},
    {"MAIL_INTERNET_MESSAGE_ID", Role::MessageId},
    {"MAIL_SENDER_NAME", Role::SenderName},
    {"MAIL_SENDER_EMAIL_ADDRESS", Role::SenderAddress},
    {"MAIL_CLIENT_SUBMIT_TIME", Role::Time},
    {"MAIL_SUBMIT_TIME", Role::Time},
    {"MAIL_CREATION_TIME", Role::Time},
    {"MAIL_IMPORTANCE", Role::Importance},
    {"MAIL_PRIORITY", Role::Priority},
    {"MAIL_SENSITIVITY", Role::Sensitivity},
};

// The time fields in the order they are taken for Date: when the sender's program sent the
// message, when the mail system took it, when it was made.
constexpr const char* kDateSources[] = {"MAIL_CLIENT_SUBMIT_TIME", "MAIL_SUBMIT_TIME",
                                        "MAIL_CREATION_TIME"};

struct ValueWord {
  const char* text;    // as the field may hold it, compared ignoring case
  const char* header;  // what the header says; empty: no header
};

// The numbers are those the message store keeps; the words are the headers' own.
constexpr ValueWord kImportance[] = {{"0", "low"},   {"1", "normal"},      {"2", "high"},
                                     {"low", "low"}, {"normal", "normal"}, {"high", "high"}};
constexpr ValueWord kPriority[] = {{"-1", "non-urgent"}, {"0", "normal"},
                                   {"1", "urgent"},      {"non-urgent", "non-urgent"},
                                   {"normal", "normal"}, {"urgent", "urgent"}};
constexpr ValueWord kSensitivity[] = {{"0", ""},
                                      {"1", "Personal"},
                                      {"2", "Private"},
                                      {"3", "Company-Confidential"},
                                      {"personal", "Personal"},
                                      {"private", "Private"},
                                      {"company-confidential", "Company-Confidential"}};

Role RoleOf(std::string_view type) {
  for (const RoleOfType& r : kRoles) {
    if (type == r.type) return r.role;
  }
  return Role::Other;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

template <size_t N>
std::optional<std::string_view> MapValue(const ValueWord (&table)[N], std::string_view text) {
  text = Trimmed(text);
  for (const ValueWord& v : table) {
    if (EqualIgnoringCase(text, v.text)) return std::string_view(v.header);
  }
  return std::nullopt;
}

// What the headers are made of, gathered from the fields before any is written.
struct Plan {
  std::vector<Mailbox> from, to, cc, bcc;
  const std::string* subject = nullptr;
  const std::string* messageId = nullptr;
  const std::string* senderName = nullptr;
  const std::string* senderAddress = nullptr;
  std::optional<MailTime> date;
  int dateRank = -1;  // index into kDateSources of the field that gave `date`
  std::optional<std::string_view> importance, priority, sensitivity;
  std::vector<const MailField*> extra;  // the X- headers, in document order
};

void Take(Plan& plan, const MailField& f) {
  const auto addresses = [&](std::vector<Mailbox>& into, bool once) {
    if (once && !into.empty()) return false;
    auto boxes = ParseAddressList(f.text);
    if (!boxes) return false;
    into.insert(into.end(), boxes->begin(), boxes->end());
    return true;
  };
  bool asItStands = false;  // the field's text is a header's whole value
  switch (RoleOf(f.type)) {
    case Role::To: asItStands = addresses(plan.to, false); break;
    case Role::Cc: asItStands = addresses(plan.cc, false); break;
    case Role::Bcc: asItStands = addresses(plan.bcc, false); break;
    case Role::From: asItStands = addresses(plan.from, true); break;
    case Role::Subject:
      asItStands = !plan.subject;
      if (asItStands) plan.subject = &f.text;
      break;
    case Role::MessageId:
      asItStands = !plan.messageId && IsMessageId(f.text);
      if (asItStands) plan.messageId = &f.text;
      break;
    case Role::SenderName:
      if (!plan.senderName) plan.senderName = &f.text;
      break;
    case Role::SenderAddress:
      if (!plan.senderAddress) plan.senderAddress = &f.text;
      break;
    case Role::Time:
      for (int rank = 0; rank < static_cast<int>(std::size(kDateSources)); ++rank) {
        if (f.type != kDateSources[rank]) continue;
        if (plan.dateRank != -1 && plan.dateRank <= rank) break;
        if (auto t = ParseMailTime(Trimmed(f.text))) {
          plan.date = t;
          plan.dateRank = rank;
        }
      }
      break;
    case Role::Importance:
      if (!plan.importance) plan.importance = MapValue(kImportance, f.text);
      break;
    case Role::Priority:
      if (!plan.priority) plan.priority = MapValue(kPriority, f.text);
      break;
    case Role::Sensitivity:
      if (!plan.sensitivity) plan.sensitivity = MapValue(kSensitivity, f.text);
      break;
    case Role::Other: break;
  }
  if (!asItStands) plan.extra.push_back(&f);
}

// Sender names who sent the message when it is not the author: written only when its address
// reads as one and differs from a single From address.
std::optional<Mailbox> SenderOf(const Plan& plan) {
  if (!plan.senderAddress) return std::nullopt;
  auto boxes = ParseAddressList(*plan.senderAddress);
  if (!boxes || boxes->size() != 1 || !(*boxes)[0].name.empty() || (*boxes)[0].address.empty()) {
    return std::nullopt;
  }
  Mailbox sender = (*boxes)[0];
  if (plan.from.size() == 1 && EqualIgnoringCase(plan.from[0].address, sender.address)) {
    return std::nullopt;
  }
  if (plan.senderName) {
    const std::string_view name = Trimmed(*plan.senderName);
    bool printable = true;
    for (const char c : name) printable = printable && static_cast<unsigned char>(c) >= 0x20;
    if (printable) sender.name = std::string(name);
  }
  return sender;
}

}  // namespace

Message WriteMessage(const MailDocument& doc, const FieldChoice& choice, std::string_view lineEnd) {
  Plan plan;
  for (const MailField& f : doc.fields) {
    if (choice.ShowsType(f.type)) Take(plan, f);
  }

  HeaderWriter h(lineEnd);
  if (!plan.from.empty()) h.Addresses("From", plan.from);
  const std::optional<Mailbox> sender = SenderOf(plan);
  if (sender) h.Addresses("Sender", {*sender});
  if (!plan.to.empty()) h.Addresses("To", plan.to);
  if (!plan.cc.empty()) h.Addresses("Cc", plan.cc);
  if (!plan.bcc.empty()) h.Addresses("Bcc", plan.bcc);
  if (plan.subject) h.Unstructured("Subject", *plan.subject);
  if (plan.date) h.Token("Date", FormatMessageDate(*plan.date));
  if (plan.messageId) h.Token("Message-ID", *plan.messageId);
  if (plan.importance && !plan.importance->empty()) h.Token("Importance", *plan.importance);
  if (plan.priority && !plan.priority->empty()) h.Token("Priority", *plan.priority);
  if (plan.sensitivity && !plan.sensitivity->empty()) h.Token("Sensitivity", *plan.sensitivity);
  for (const MailField* f : plan.extra) h.Unstructured("X-" + f->type, f->text);

  const EncodedBody body = EncodeBody(choice.ShowsBody() ? doc.body : std::string(), lineEnd);
  h.Token("MIME-Version", "1.0");
  h.Token("Content-Type", "text/plain; charset=utf-8");
  h.Token("Content-Transfer-Encoding", body.transferEncoding);

  Message m;
  m.text = h.block();
  m.text += lineEnd;
  m.text += body.text;
  m.envelopeSender = "MAILER-DAEMON";
  if (sender) m.envelopeSender = sender->address;
  for (auto box = plan.from.rbegin(); box != plan.from.rend(); ++box) {
    if (!box->address.empty()) m.envelopeSender = box->address;
  }
  m.envelopeDate = plan.date ? FormatSeparatorDate(*plan.date) : "Thu Jan  1 00:00:00 1970";
  return m;
}

}  // namespace pstfdump
