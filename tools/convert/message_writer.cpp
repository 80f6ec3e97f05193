#include "message_writer.h"

#include <optional>
#include <vector>

#include "body_encoding.h"
#include "mail_address.h"
#include "mail_date.h"
#include "mail_header.h"
#include "mbox_writer.h"

namespace pstf::convert {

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

}  // namespace

// What the headers are made of, gathered from the fields before any is written. It holds no
// more than a few fields' values: what the headers gather from many fields (address lists, the
// X- headers) is read again from the fields as it is written.
struct MessageWriter::Plan {
  std::vector<Mailbox> from;
  uint64_t to = 0, cc = 0, bcc = 0;  // mailboxes of each list
  std::optional<FieldRef> subject;
  std::optional<std::string> messageId, senderName, senderAddress;
  std::optional<MailTime> date;
  int dateRank = -1;  // index into kDateSources of the field that gave `date`
  std::optional<std::string_view> importance, priority, sensitivity;
};

namespace {

// Takes what `f` gives the headers into `plan`; true when its text is a header's whole value,
// so that it needs no X- header. `boxes`, when given, gets the mailboxes of an address list.
bool Take(MessageWriter::Plan& plan, FieldReader& fields, const FieldRef& f,
          std::vector<Mailbox>* boxes = nullptr) {
  const auto addresses = [&](uint64_t& count) {
    auto parsed = ParseAddressList(fields.Text(f));
    if (!parsed) return false;
    count += parsed->size();
    if (boxes) *boxes = std::move(*parsed);
    return true;
  };
  bool asItStands = false;
  switch (RoleOf(*f.type)) {
    case Role::To: asItStands = addresses(plan.to); break;
    case Role::Cc: asItStands = addresses(plan.cc); break;
    case Role::Bcc: asItStands = addresses(plan.bcc); break;
    case Role::From:
      if (!plan.from.empty()) break;
      if (auto parsed = ParseAddressList(fields.Text(f))) {
        plan.from = std::move(*parsed);
        asItStands = true;
      }
      break;
    case Role::Subject:
      asItStands = !plan.subject;
      if (asItStands) plan.subject = f;
      break;
    case Role::MessageId:
      if (plan.messageId) break;
      if (std::string text = fields.Text(f); IsMessageId(text)) {
        plan.messageId = std::move(text);
        asItStands = true;
      }
      break;
    case Role::SenderName:
      if (!plan.senderName) plan.senderName = fields.Text(f);
      break;
    case Role::SenderAddress:
      if (!plan.senderAddress) plan.senderAddress = fields.Text(f);
      break;
    case Role::Time:
      for (int rank = 0; rank < static_cast<int>(std::size(kDateSources)); ++rank) {
        if (*f.type != kDateSources[rank]) continue;
        if (plan.dateRank != -1 && plan.dateRank <= rank) break;
        if (auto t = ParseMailTime(Trimmed(fields.Text(f)))) {
          plan.date = t;
          plan.dateRank = rank;
        }
      }
      break;
    case Role::Importance:
      if (!plan.importance) plan.importance = MapValue(kImportance, fields.Text(f));
      break;
    case Role::Priority:
      if (!plan.priority) plan.priority = MapValue(kPriority, fields.Text(f));
      break;
    case Role::Sensitivity:
      if (!plan.sensitivity) plan.sensitivity = MapValue(kSensitivity, fields.Text(f));
      break;
    case Role::Other: break;
  }
  return asItStands;
}

// Sender names who sent the message when it is not the author: written only when its address
// reads as one and differs from a single From address.
std::optional<Mailbox> SenderOf(const MessageWriter::Plan& plan) {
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

MessageWriter::MessageWriter(const SpooledMail& mail, const FieldChoice& choice,
                             std::string_view lineEnd)
    : mail_(mail), choice_(choice), lineEnd_(lineEnd), plan_(std::make_unique<Plan>()) {
  FieldReader fields(mail_);
  for (FieldRef f; fields.Next(f);) {
    if (choice_.ShowsType(*f.type)) Take(*plan_, fields, f);
  }
  failed_ = fields.text().failed();
  envelopeSender_ = "MAILER-DAEMON";
  if (const std::optional<Mailbox> sender = SenderOf(*plan_)) envelopeSender_ = sender->address;
  for (auto box = plan_->from.rbegin(); box != plan_->from.rend(); ++box) {
    if (!box->address.empty()) envelopeSender_ = box->address;
  }
  envelopeDate_ = plan_->date ? FormatSeparatorDate(*plan_->date) : "Thu Jan  1 00:00:00 1970";
}

MessageWriter::~MessageWriter() = default;

// A list gathered from every field of the role in order; a mailbox is written once the next is
// known, so that the last has no comma after it.
void MessageWriter::AddressHeader(HeaderWriter& h, const char* name, int role) {
  FieldReader fields(mail_);
  Plan scratch;
  std::vector<Mailbox> boxes;
  std::optional<Mailbox> held;
  for (FieldRef f; fields.Next(f);) {
    if (static_cast<int>(RoleOf(*f.type)) != role || !choice_.ShowsType(*f.type)) continue;
    boxes.clear();
    if (!Take(scratch, fields, f, &boxes)) continue;
    for (Mailbox& box : boxes) {
      if (held) {
        h.AddMailbox(*held, false);
      } else {
        h.BeginAddresses(name);
      }
      held = std::move(box);
    }
  }
  if (held) h.AddMailbox(*held, true);
  failed_ = failed_ || fields.text().failed();
}

bool MessageWriter::Write(Sink& out) {
  const Plan& plan = *plan_;
  HeaderWriter h(lineEnd_, &out);
  if (!plan.from.empty()) h.Addresses("From", plan.from);
  const std::optional<Mailbox> sender = SenderOf(plan);
  if (sender) h.Addresses("Sender", {*sender});
  if (plan.to > 0) AddressHeader(h, "To", static_cast<int>(Role::To));
  if (plan.cc > 0) AddressHeader(h, "Cc", static_cast<int>(Role::Cc));
  if (plan.bcc > 0) AddressHeader(h, "Bcc", static_cast<int>(Role::Bcc));
  {
    FieldReader fields(mail_);
    if (plan.subject) {
      h.Unstructured("Subject", fields.text(), plan.subject->offset, plan.subject->length);
    }
    if (plan.date) h.Token("Date", FormatMessageDate(*plan.date));
    if (plan.messageId) h.Token("Message-ID", *plan.messageId);
    if (plan.importance && !plan.importance->empty()) h.Token("Importance", *plan.importance);
    if (plan.priority && !plan.priority->empty()) h.Token("Priority", *plan.priority);
    if (plan.sensitivity && !plan.sensitivity->empty()) h.Token("Sensitivity", *plan.sensitivity);
    // The fields taken again in the same order tell which of them became no header of their own.
    Plan again;
    for (FieldRef f; fields.Next(f);) {
      if (!choice_.ShowsType(*f.type) || Take(again, fields, f)) continue;
      h.Unstructured("X-" + *f.type, fields.text(), f.offset, f.length);
    }
    failed_ = failed_ || fields.text().failed();
  }

  SpoolReader body =
      choice_.ShowsBody() ? SpoolReader(mail_.body()) : SpoolReader(std::string_view());
  BodyEncoder encoder(body);
  h.Token("MIME-Version", "1.0");
  h.Token("Content-Type", "text/plain; charset=utf-8");
  h.Token("Content-Transfer-Encoding", encoder.transferEncoding());
  out.Write(lineEnd_);
  encoder.Write(lineEnd_, out);
  return !failed_ && !body.failed();
}

bool WriteMboxMessage(Sink& out, const SpooledMail& mail, const FieldChoice& choice) {
  MessageWriter message(mail, choice, "\n");
  BeginMboxMessage(out, message.envelopeSender(), message.envelopeDate());
  MboxQuoting quoted(out);
  const bool whole = message.Write(quoted);
  quoted.Finish();
  EndMboxMessage(out);
  return whole;
}

Message WriteMessage(const MailDocument& doc, const FieldChoice& choice, std::string_view lineEnd) {
  const SpooledMail mail(doc);
  MessageWriter writer(mail, choice, lineEnd);
  Message m;
  StringSink sink(m.text);
  writer.Write(sink);
  m.envelopeSender = writer.envelopeSender();
  m.envelopeDate = writer.envelopeDate();
  return m;
}

}  // namespace pstf::convert
