// A document as one mail message: its fields as headers, its text as a plain-text body.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "conversion_notes.h"
#include "field_choice.h"
#include "mail_document.h"
#include "mail_header.h"

namespace pstf::convert {

struct Message {
  std::string text;            // headers, empty line, body; lines ended by the line end asked
  std::string envelopeSender;  // for an mbox separator line: the From address, or MAILER-DAEMON
  std::string envelopeDate;    // the Date header's time in the separator's form, or the epoch
  std::vector<ConversionNote> notes;  // what the headers could not carry as the fields write it
};

// The fields `choice` shows become headers: every person of the address fields in From, To, Cc
// and Bcc (as a mailbox where it has an address, else as a name), From derived from the other
// sender fields where MAIL_FROM gives none (mail_sender.h), Sender, the subject as Subject, the
// conversation's topic as Thread-Topic, the message id as Message-ID; the ids of the message's
// own header block (transport_headers.h) give In-Reply-To and References, and Message-ID where
// no message id field is shown; the time the message was submitted or created gives Date, and
// importance, priority and sensitivity the headers of those names, where their text reads as
// one of the known values. Every field that does not become a header of its own as it stands
// goes into an X- header named after its type, so no field's text is lost, and what a header
// could not carry is a conversion note. The body is text/plain in UTF-8.
class MessageWriter {
 public:
  struct Plan;

  // Reads the fields to plan the headers; `mail` is read again by Write. At most `notesKept`
  // conversion notes are kept (all are counted).
  MessageWriter(const SpooledMail& mail, const FieldChoice& choice, std::string_view lineEnd,
                size_t notesKept = 100);
  ~MessageWriter();
  // For an mbox separator line: the From address, or MAILER-DAEMON, and the Date header's time
  // in the separator's form, or the epoch.
  const std::string& envelopeSender() const { return envelopeSender_; }
  const std::string& envelopeDate() const { return envelopeDate_; }
  // What the headers cannot carry as the fields write it, in the order of the fields.
  const ConversionNotes& notes() const { return notes_; }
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
  ConversionNotes notes_;
  bool failed_ = false;
};

// The message as an mbox holds it: its separator line, its lines quoted where they would read as
// one, an empty line. False as for MessageWriter::Write. `notes`, when given, gets the
// message's conversion notes.
bool WriteMboxMessage(Sink& out, const SpooledMail& mail, const FieldChoice& choice,
                      ConversionNotes* notes = nullptr);

// The same for a document in memory, the message made whole.
Message WriteMessage(const MailDocument& doc, const FieldChoice& choice, std::string_view lineEnd);

}  // namespace pstf::convert
