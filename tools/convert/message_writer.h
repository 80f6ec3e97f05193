// A document as one mail message: its fields as headers, its text as a plain-text body.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "field_choice.h"
#include "mail_document.h"
#include "mail_header.h"

namespace pstf::convert {

struct Message {
  std::string text;            // headers, empty line, body; lines ended by the line end asked
  std::string envelopeSender;  // for an mbox separator line: the From address, or MAILER-DAEMON
  std::string envelopeDate;    // the Date header's time in the separator's form, or the epoch
};

// The fields `choice` shows become headers: address fields as From, Sender, To, Cc, Bcc where
// their text is an address list, the subject as Subject, the message id as Message-ID; the
// time the message was submitted or created gives Date, and importance, priority and
// sensitivity the headers of those names, where their text reads as one of the known values.
// Every field that does not become a header of its own as it stands goes into an X- header
// named after its type, so no field's text is lost. The body is text/plain in UTF-8.
class MessageWriter {
 public:
  struct Plan;

  // Reads the fields to plan the headers; `mail` is read again by Write.
  MessageWriter(const SpooledMail& mail, const FieldChoice& choice, std::string_view lineEnd);
  ~MessageWriter();
  // For an mbox separator line: the From address, or MAILER-DAEMON, and the Date header's time
  // in the separator's form, or the epoch.
  const std::string& envelopeSender() const { return envelopeSender_; }
  const std::string& envelopeDate() const { return envelopeDate_; }
  // Headers, empty line, body. False when the spool could not be read back whole.
  bool Write(Sink& out);

 private:
  void AddressHeader(HeaderWriter& h, const char* name, int role);

  const SpooledMail& mail_;
  const FieldChoice& choice_;
  std::string lineEnd_;
  std::unique_ptr<Plan> plan_;
  std::string envelopeSender_;
  std::string envelopeDate_;
  bool failed_ = false;
};

// The message as an mbox holds it: its separator line, its lines quoted where they would read as
// one, an empty line. False as for MessageWriter::Write.
bool WriteMboxMessage(Sink& out, const SpooledMail& mail, const FieldChoice& choice);

// The same for a document in memory, the message made whole.
Message WriteMessage(const MailDocument& doc, const FieldChoice& choice, std::string_view lineEnd);

}  // namespace pstf::convert
