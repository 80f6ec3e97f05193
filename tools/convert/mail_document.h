// A document as the formats that need all of it before they can write a byte read it: a
// message's headers come before its body, and a table row needs every column. What waits is
// spooled, so that a large document does not take memory of its size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "spool.h"
#include "tq/host/document.h"

namespace pstf::convert {

struct MailField {
  std::string type;     // the type table's name for the field's codes, trailing space included
  std::string text;     // UTF-8; a paragraph break inside the field is a line feed
  int64_t offset = -1;  // of its begin_tag in the document; -1: not known
};

// A document in memory, for callers that make one of their own.
struct MailDocument {
  std::vector<MailField> fields;  // in document order
  // The text outside fields, one line per paragraph, each ended by a line feed. Paragraphs that
  // held fields and nothing else are not lines of it, and neither are empty lines at its start
  // or end: they are the markup's own layout, one field per line.
  std::string body;
};

// The same document with its fields one after another in one spool and its body in another.
class SpooledMail {
 public:
  explicit SpooledMail(size_t heldInMemory = Spool::kHeldInMemory)
      : fields_(heldInMemory), body_(heldInMemory) {}
  explicit SpooledMail(const MailDocument& doc);

  // A field's text comes between its BeginField and the next BeginField or Ready; `offset` is
  // where it begins in the document, for what is said about it.
  void BeginField(std::string_view type, int64_t offset = -1);
  void FieldText(std::string_view utf8) { fields_.Append(utf8); }
  void BodyText(std::string_view utf8) { body_.Append(utf8); }
  // Ends the document: everything is readable, or false when the spool could not be written
  // (error() is the errno).
  bool Ready();
  bool failed() const { return fields_.failed() || body_.failed(); }
  int error() const { return fields_.failed() ? fields_.error() : body_.error(); }

  const Spool& fields() const { return fields_; }
  const Spool& body() const { return body_; }
  const std::string& TypeName(uint32_t index) const { return types_[index]; }
  // How many type names the fields use: a field's typeIndex is below it.
  size_t TypeCount() const { return types_.size(); }
  // The name every field of `type` points to, or null when no field has it.
  const std::string* FindType(std::string_view type) const;

 private:
  void EndField();

  Spool fields_;  // per field: its type's index (4 bytes), its offset (8), its text's length (8),
                  // its text
  Spool body_;
  std::vector<std::string> types_;  // the type names the fields use, each once
  uint64_t open_ = 0;               // where the open field's record begins
  bool fieldOpen_ = false;
};

// A field of a SpooledMail: its text is at [offset, offset + length) of the field spool.
struct FieldRef {
  const std::string* type;
  uint32_t typeIndex;  // of `type` among the mail's, for what is looked up once per type
  uint64_t offset;
  uint64_t length;
  int64_t at = -1;  // the field's offset in the document, -1 when not known
};

// The fields of a SpooledMail in document order; their texts read through text().
class FieldReader {
 public:
  explicit FieldReader(const SpooledMail& mail) : mail_(mail), reader_(mail.fields()) {}
  bool Next(FieldRef& field);
  SpoolReader& text() { return reader_; }
  // The text of `field` whole, for the text that is read as one value.
  std::string Text(const FieldRef& field) { return reader_.Copy(field.offset, field.length); }

 private:
  const SpooledMail& mail_;
  SpoolReader reader_;
  uint64_t pos_ = 0;
};

// Builds a SpooledMail from the document's events.
class MailCollector final : public tq::host::DocumentHandler {
 public:
  explicit MailCollector(size_t heldInMemory = Spool::kHeldInMemory) : mail_(heldInMemory) {}

  void FieldBegin(const tq::host::FieldStart& field) override;
  void Text(std::string_view utf8) override;
  void FieldEnd(const tq::host::FieldStop& field) override;
  void Break(int64_t offset) override;
  void BodyParagraphEnd(int64_t offset) override;

  // Ends the document (a field still open keeps what it has) and gives it; see
  // SpooledMail::Ready for a spool that failed.
  SpooledMail& End();
  // The same read back into memory.
  MailDocument Finish();

 private:
  void EndParagraph();
  void BodyLineText(std::string_view utf8);

  SpooledMail mail_;
  bool inField_ = false;
  bool lineHasText_ = false;     // the paragraph being read has body text
  bool lineHadField_ = false;    // a field began in it
  bool bodyHasLine_ = false;     // a line of text is in the body: empty lines after it count
  uint64_t emptyLinesHeld_ = 0;  // empty lines that count only if text follows them
};

}  // namespace pstf::convert
