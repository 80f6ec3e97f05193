#include "message_writer.h"

#include <optional>
#include <vector>

#include "body_encoding.h"
#include "mail_date.h"
#include "mail_header.h"
#include "mail_people.h"
#include "mail_sender.h"
#include "mbox_writer.h"
#include "message_date.h"
#include "message_id.h"
#include "transport_headers.h"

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
  Topic,
  MessageId,
  SenderName,
  SenderAddress,
  SenderType,
  RepresentingAddress,
  RepresentingType,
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
    {"MAIL_CONVERSATION_TOPIC", Role::Topic},
    {kMessageIdType.data(), Role::MessageId},
    {"MAIL_SENDER_NAME", Role::SenderName},
    {"MAIL_SENDER_EMAIL_ADDRESS", Role::SenderAddress},
    {"MAIL_SENDER_ADDRTYPE", Role::SenderType},
    {"MAIL_SENT_REPRESENTING_EMAIL_ADDRESS", Role::RepresentingAddress},
    {"MAIL_SENT_REPRESENTING_ADDRTYPE", Role::RepresentingType},
    {"MAIL_CLIENT_SUBMIT_TIME", Role::Time},
    {"MAIL_SUBMIT_TIME", Role::Time},
    {"MAIL_CREATION_TIME", Role::Time},
    {"MAIL_IMPORTANCE", Role::Importance},
    {"MAIL_PRIORITY", Role::Priority},
    {"MAIL_SENSITIVITY", Role::Sensitivity},
};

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

// What a note says of a person written as a name alone.
std::string_view WhyNameOnly(NameOnly why) {
  switch (why) {
    case NameOnly::NoAddress: return "has no address: written as a name";
    case NameOnly::NotAnAddress: return "is no internet address: written as a name";
    case NameOnly::ReadersDecode:
      return "holds text mail readers decode (=?): written as a name, never as an address";
    case NameOnly::QuotesUnclosed:
      return "has quotes or brackets that do not close: written as a name";
    case NameOnly::No: break;
  }
  return {};
}

// What a note says of a person whose header is not its text as written; empty: nothing.
std::string_view PersonNote(const Person& p) {
  if (p.nameOnly != NameOnly::No) return WhyNameOnly(p.nameOnly);
  if (p.controlsInName) return "has control characters in its name: written as spaces";
  return {};
}

// A person of MAIL_FROM written as a name: said only once it is known that no other field
// gives it an address.
struct HeldNote {
  int64_t at;
  Person person;
};

}  // namespace

// What the headers are made of, gathered from the fields before any is written. It holds no
// more than a few fields' values: what the headers gather from many fields (address lists, the
// X- headers) is read again from the fields as it is written.
struct MessageWriter::Plan {
  // The role of each type name the fields use, by its index: looked up once, not for every field
  // in every pass over them.
  std::vector<Role> roles;
  SenderFields senderFields;
  Senders senders;
  std::vector<HeldNote> fromNotes;   // of the one person MAIL_FROM has named so far
  uint64_t to = 0, cc = 0, bcc = 0;  // people of each list
  std::optional<FieldRef> subject, topic;
  MessageIdChoice messageIdChoice;
  std::optional<std::string> messageId;  // once the fields have been read
  std::optional<ThreadIds> thread;       // from the first transport header block
  int64_t threadAt = -1;
  DateChoice date;
  std::optional<std::string_view> importance, priority, sensitivity;
};

namespace {

template <typename Value>
void First(std::optional<Value>& slot, Value value) {
  if (!slot) slot = std::move(value);
}

// Takes what `f` gives the headers into `plan`; true when its text is a header's whole value,
// so that it needs no X- header. `people`, when given, gets the people of an address field;
// `notes`, when given, what the field's header cannot carry as it is written.
bool Take(MessageWriter::Plan& plan, FieldReader& fields, const FieldRef& f, Role role,
          std::vector<Person>* people = nullptr, ConversionNotes* notes = nullptr) {
  const auto mapped = [&](std::optional<std::string_view>& slot, auto& table, const char* header) {
    if (slot) return;
    const std::string text = fields.Text(f);
    slot = MapValue(table, text);
    if (!slot && notes) {
      notes->Add(f.at, *f.type, text,
                 std::string("is none of the values ") + header + " takes: no " + header);
    }
  };
  switch (role) {
    case Role::To:
    case Role::Cc:
    case Role::Bcc:
    case Role::From: {
      std::vector<Person> found = SplitPeople(fields.Text(f));
      SenderFields& s = plan.senderFields;
      if (role == Role::From) {
        for (const Person& p : found) {
          if (!s.firstFrom) s.firstFrom = p;
          if (!s.firstFromAddress && !p.box.address.empty()) s.firstFromAddress = p.box.address;
        }
        s.fromPeople += found.size();
      }
      bool mailboxes = !found.empty();
      for (const Person& p : found) {
        if (PersonNote(p).empty()) continue;
        mailboxes = false;
        if (!notes) continue;
        // Only the one person of MAIL_FROM can take an address from another field: its note
        // waits until the fields have been read.
        if (role == Role::From && s.fromPeople == 1) {
          plan.fromNotes.push_back({f.at, p});
        } else {
          notes->Add(f.at, *f.type, p.text, PersonNote(p));
        }
      }
      if (role == Role::From && s.fromPeople > 1 && notes) {
        for (const HeldNote& n : plan.fromNotes)
          notes->Add(n.at, "MAIL_FROM", n.person.text, PersonNote(n.person));
        plan.fromNotes.clear();
      }
      if (role == Role::To) plan.to += found.size();
      if (role == Role::Cc) plan.cc += found.size();
      if (role == Role::Bcc) plan.bcc += found.size();
      if (people) *people = std::move(found);
      return mailboxes;
    }
    case Role::Subject:
      if (!plan.subject) {
        plan.subject = f;
        return true;
      }
      if (notes) notes->Add(f.at, *f.type, {}, "a second subject: in X-MAIL_SUBJECT alone");
      return false;
    case Role::Topic:
      if (!plan.topic) {
        plan.topic = f;
        return true;
      }
      if (notes) {
        notes->Add(f.at, *f.type, {}, "a second topic: in X-MAIL_CONVERSATION_TOPIC alone");
      }
      return false;
    case Role::MessageId: {
      const IdField taken = plan.messageIdChoice.SeeField(fields.Text(f), f.at, notes);
      if (taken == IdField::AfterFirst && notes) {
        notes->Add(f.at, *f.type, {}, "a second message id: in X-MAIL_INTERNET_MESSAGE_ID alone");
      }
      return taken == IdField::Taken;
    }
    case Role::SenderName: First(plan.senderFields.senderName, {fields.Text(f), f.at}); break;
    case Role::SenderAddress: First(plan.senderFields.senderAddress, {fields.Text(f), f.at}); break;
    case Role::SenderType: First(plan.senderFields.senderType, {fields.Text(f), f.at}); break;
    case Role::RepresentingAddress:
      First(plan.senderFields.representingAddress, {fields.Text(f), f.at});
      break;
    case Role::RepresentingType:
      First(plan.senderFields.representingType, {fields.Text(f), f.at});
      break;
    case Role::Time: plan.date.See(*f.type, fields.Text(f), f.at, notes); break;
    case Role::Importance: mapped(plan.importance, kImportance, "Importance"); break;
    case Role::Priority: mapped(plan.priority, kPriority, "Priority"); break;
    case Role::Sensitivity: mapped(plan.sensitivity, kSensitivity, "Sensitivity"); break;
    case Role::Other: break;
  }
  return false;
}

}  // namespace

MessageWriter::MessageWriter(const SpooledMail& mail, const FieldChoice& choice,
                             std::string_view lineEnd, size_t notesKept)
    : mail_(mail),
      choice_(choice),
      lineEnd_(lineEnd),
      plan_(std::make_unique<Plan>()),
      notes_(notesKept) {
  for (uint32_t t = 0; t < mail_.TypeCount(); ++t)
    plan_->roles.push_back(RoleOf(mail_.TypeName(t)));
  FieldReader fields(mail_);
  for (FieldRef f; fields.Next(f);) {
    if (!choice_.ShowsType(*f.type)) continue;
    Take(*plan_, fields, f, plan_->roles[f.typeIndex], nullptr, &notes_);
    // The first header block is read for its ids alone: the block itself is the text of its X-
    // header, as any other field's.
    if (!plan_->thread && *f.type == kTransportHeadersType) {
      plan_->thread = ReadTransportHeaders(fields.text(), f.offset, f.length);
      plan_->threadAt = f.at;
    }
  }
  failed_ = fields.text().failed();
  plan_->senders = DeriveSenders(plan_->senderFields, notes_);
  const std::optional<ThreadIds>& thread = plan_->thread;
  plan_->messageId = plan_->messageIdChoice.Id(thread ? &*thread : nullptr);
  if (thread) {
    // The block's Message-ID line is told of only where it would have given the id.
    std::vector<ThreadLine> about{ThreadLine::Block, ThreadLine::InReplyTo, ThreadLine::References};
    if (plan_->messageIdChoice.FromBlock()) about.push_back(ThreadLine::MessageId);
    AddThreadNotes(*thread, about, plan_->threadAt, notes_);
  }
  for (HeldNote& n : plan_->fromNotes) {
    // The one name of MAIL_FROM that took an address from another field is a mailbox.
    if (plan_->senders.fromNameTookAddress) n.person.nameOnly = NameOnly::No;
    if (const std::string_view why = PersonNote(n.person); !why.empty()) {
      notes_.Add(n.at, "MAIL_FROM", n.person.text, why);
    }
  }
  notes_.SortByOffset();
  envelopeSender_ = plan_->senders.envelope;
  const std::optional<MailTime>& date = plan_->date.date();
  envelopeDate_ = date ? FormatSeparatorDate(*date) : "Thu Jan  1 00:00:00 1970";
}

MessageWriter::~MessageWriter() = default;

// A list gathered from every field of the role in order; a mailbox is written once the next is
// known, so that the last has no comma after it.
void MessageWriter::AddressHeader(HeaderWriter& h, const char* name, int role) {
  FieldReader fields(mail_);
  Plan scratch;
  std::vector<Person> people;
  std::optional<Mailbox> held;
  for (FieldRef f; fields.Next(f);) {
    const Role of = plan_->roles[f.typeIndex];
    if (static_cast<int>(of) != role || !choice_.ShowsType(*f.type)) continue;
    people.clear();
    Take(scratch, fields, f, of, &people);
    for (Person& p : people) {
      if (held) {
        h.AddMailbox(*held, false);
      } else {
        h.BeginAddresses(name);
      }
      held = std::move(p.box);
    }
  }
  if (held) h.AddMailbox(*held, true);
  failed_ = failed_ || fields.text().failed();
}

bool MessageWriter::Write(Sink& out) {
  const Plan& plan = *plan_;
  HeaderWriter h(lineEnd_, &out);
  // Every message has a From, which mail stores index it by.
  const Senders& senders = plan.senders;
  if (senders.fromFields) {
    AddressHeader(h, "From", static_cast<int>(Role::From));
  } else if (senders.nobody) {
    h.Token("From", kNoSender);
  } else {
    h.Addresses("From", {senders.from});
  }
  if (senders.sender) h.Addresses("Sender", {*senders.sender});
  if (plan.to > 0) AddressHeader(h, "To", static_cast<int>(Role::To));
  if (plan.cc > 0) AddressHeader(h, "Cc", static_cast<int>(Role::Cc));
  if (plan.bcc > 0) AddressHeader(h, "Bcc", static_cast<int>(Role::Bcc));
  {
    FieldReader fields(mail_);
    if (plan.subject) {
      h.Unstructured("Subject", fields.text(), plan.subject->offset, plan.subject->length);
    }
    if (plan.topic) {
      h.Unstructured("Thread-Topic", fields.text(), plan.topic->offset, plan.topic->length);
    }
    if (plan.date.date()) h.Token("Date", FormatMessageDate(*plan.date.date()));
    if (plan.messageId) h.Token("Message-ID", *plan.messageId);
    if (plan.thread && !plan.thread->inReplyTo.empty()) {
      h.Tokens("In-Reply-To", plan.thread->inReplyTo);
    }
    if (plan.thread && !plan.thread->references.empty()) {
      h.Tokens("References", plan.thread->references);
    }
    if (plan.importance && !plan.importance->empty()) h.Token("Importance", *plan.importance);
    if (plan.priority && !plan.priority->empty()) h.Token("Priority", *plan.priority);
    if (plan.sensitivity && !plan.sensitivity->empty()) h.Token("Sensitivity", *plan.sensitivity);
    // The fields taken again in the same order tell which of them became no header of their own.
    Plan again;
    for (FieldRef f; fields.Next(f);) {
      if (!choice_.ShowsType(*f.type) || Take(again, fields, f, plan.roles[f.typeIndex])) continue;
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

bool WriteMboxMessage(Sink& out, const SpooledMail& mail, const FieldChoice& choice,
                      ConversionNotes* notes) {
  MessageWriter message(mail, choice, "\n");
  if (notes) *notes = message.notes();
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
  m.notes = writer.notes().kept();
  return m;
}

}  // namespace pstf::convert
