/*
 * Turns a document's events into a spool of field records and a spool of body text, and reads the
 * records back. MailCollector sends text to the open field or to the body and decides which empty
 * lines count. SpooledMail gives each record its length once the field has ended, and FieldReader
 * steps from record to record by those lengths. Ready must therefore come before any reading, as
 * it closes the last field.
 */
#include "mail_document.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace pstf::convert {

namespace {

// Summed from the parts, so a record has no padding: 4 + 8 + 8 = 20 bytes, with the length at byte
// 12.
constexpr size_t kRecordHead = sizeof(uint32_t) + sizeof(int64_t) + sizeof(uint64_t);
constexpr size_t kLengthAt = sizeof(uint32_t) + sizeof(int64_t);

}  // namespace

SpooledMail::SpooledMail(const MailDocument& doc) : SpooledMail(SIZE_MAX) {
  for (const MailField& f : doc.fields) {
    BeginField(f.type, f.offset);
    FieldText(f.text);
  }
  BodyText(doc.body);
  Ready();
}

void SpooledMail::BeginField(std::string_view type, int64_t offset) {
  EndField();
  uint32_t index = 0;
  while (index < types_.size() && types_[index] != type) ++index;
  // A new name can move the strings of the vector, so pointers from FindType or TypeName hold only
  // once no more types are added.
  if (index == types_.size()) types_.emplace_back(type);
  char head[kRecordHead] = {};
  // The numbers are copied in the machine's own byte order, as Next reads them.
  std::memcpy(head, &index, sizeof index);
  std::memcpy(head + sizeof index, &offset, sizeof offset);
  // Taken before the head is appended: EndField finds the record by it.
  open_ = fields_.size();
  fieldOpen_ = true;
  fields_.Append({head, sizeof head});
}

void SpooledMail::EndField() {
  if (!fieldOpen_) return;
  // Everything appended since the head is the field's text: a record at 0 in a spool of 25 bytes
  // has 5 bytes of it.
  const uint64_t length = fields_.size() - open_ - kRecordHead;
  char bytes[sizeof length];
  std::memcpy(bytes, &length, sizeof length);
  fields_.Overwrite(open_ + kLengthAt, {bytes, sizeof bytes});
  fieldOpen_ = false;
}

const std::string* SpooledMail::FindType(std::string_view type) const {
  for (const std::string& t : types_) {
    if (t == type) return &t;
  }
  return nullptr;
}

bool SpooledMail::Ready() {
  EndField();
  // Called on its own line so that the field spool is made ready even when the body's fails; &&
  // alone would skip one of them.
  const bool fields = fields_.Ready();
  return body_.Ready() && fields;
}

bool FieldReader::Next(FieldRef& field) {
  char head[kRecordHead];
  if (const std::string_view at = reader_.From(pos_, pos_ + kRecordHead);
      at.size() == sizeof head) {
    std::memcpy(head, at.data(), sizeof head);
  } else {
    // The record's head runs past the part of the file at hand.
    for (size_t i = 0; i < sizeof head; ++i) {
      const int c = reader_.At(pos_ + i);
      // The one place where Next returns false, so the end of the records is found here too.
      if (c < 0) return false;
      head[i] = static_cast<char>(c);
    }
  }
  uint32_t index;
  std::memcpy(&index, head, sizeof index);
  std::memcpy(&field.at, head + sizeof index, sizeof field.at);
  std::memcpy(&field.length, head + kLengthAt, sizeof field.length);
  field.type = &mail_.TypeName(index);
  field.typeIndex = index;
  field.offset = pos_ + kRecordHead;
  // Moves past the text whether or not the caller reads it.
  pos_ = field.offset + field.length;
  return true;
}

void MailCollector::FieldBegin(const tq::host::FieldStart& f) {
  // A field whose codes the loaded filter's table does not hold (a filter other than ours) is
  // still kept, named after its codes.
  if (f.type.empty()) {
    char codes[48];
    std::snprintf(codes, sizeof codes, "UNKNOWN_%" PRIX32 "_%" PRIX32,
                  static_cast<uint32_t>(f.leadCode), static_cast<uint32_t>(f.markCode));
    mail_.BeginField(codes, f.offset);
  } else {
    mail_.BeginField(f.type, f.offset);
  }
  inField_ = true;
  lineHadField_ = true;
}

void MailCollector::Text(std::string_view utf8) {
  if (inField_) {
    mail_.FieldText(utf8);
  } else {
    BodyLineText(utf8);
  }
}

// The body's lines go to the spool as they come. An empty line is known to count only once text
// follows it, so empty lines wait as a number until then, and those at the start never count.
void MailCollector::BodyLineText(std::string_view utf8) {
  if (utf8.empty()) return;
  if (!lineHasText_) {
    // Text has come, so the empty lines before it count after all: "a", two empty paragraphs and
    // "b" give "a\n\n\nb\n".
    for (; emptyLinesHeld_ > 0; --emptyLinesHeld_) mail_.BodyText("\n");
    lineHasText_ = true;
  }
  mail_.BodyText(utf8);
}

// The record stays open in mail_ until the next BeginField or Ready, which is enough since text
// from here on goes to the body.
void MailCollector::FieldEnd(const tq::host::FieldStop&) { inField_ = false; }

void MailCollector::Break(int64_t) {
  if (inField_) mail_.FieldText("\n");
}

void MailCollector::BodyParagraphEnd(int64_t) { EndParagraph(); }

// A paragraph with body text becomes a line, even if it held a field too. One with only fields
// leaves nothing, and an empty one is held once the body has a line.
void MailCollector::EndParagraph() {
  if (lineHasText_) {
    mail_.BodyText("\n");
    bodyHasLine_ = true;
  } else if (!lineHadField_ && bodyHasLine_) {
    ++emptyLinesHeld_;
  }
  lineHasText_ = false;
  lineHadField_ = false;
}

SpooledMail& MailCollector::End() {
  // The last paragraph may have had no end event, and its line still needs a line feed. Empty
  // lines still held are dropped, as no text follows them.
  if (lineHasText_) EndParagraph();
  mail_.Ready();
  return mail_;
}

MailDocument MailCollector::Finish() {
  SpooledMail& mail = End();
  MailDocument doc;
  FieldReader fields(mail);
  for (FieldRef f; fields.Next(f);) doc.fields.push_back({*f.type, fields.Text(f), f.at});
  SpoolReader body(mail.body());
  doc.body = body.Copy(0, body.size());
  return doc;
}

}  // namespace pstf::convert
