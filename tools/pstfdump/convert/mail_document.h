// A document gathered whole for the formats that need all of it before they can write a byte:
// a message's headers come before its body, and a table row needs every column.
#pragma once

#include <string>
#include <vector>

#include "tq/host/document.h"

namespace pstfdump {

struct MailField {
  std::string type;  // the type table's name for the field's codes, trailing space included
  std::string text;  // UTF-8; a paragraph break inside the field is a line feed
};

struct MailDocument {
  std::vector<MailField> fields;  // in document order
  // The text outside fields, one line per paragraph, each ended by a line feed. Paragraphs that
  // held fields and nothing else are not lines of it, and neither are empty lines at its start
  // or end: they are the markup's own layout, one field per line.
  std::string body;
};

// Builds a MailDocument from the document's events. What it holds grows with the document: one
// document's fields and text, which these formats cannot write before the end.
class MailCollector final : public tq::host::DocumentHandler {
 public:
  void FieldBegin(const tq::host::FieldStart& field) override;
  void Text(std::string_view utf8) override;
  void FieldEnd(const tq::host::FieldStop& field) override;
  void Break(int64_t offset) override;

  // Ends the document: a field still open keeps what it has.
  MailDocument Finish();

 private:
  void EndParagraph();

  MailDocument doc_;
  bool inField_ = false;
  std::string line_;                // body text of the paragraph being read
  bool lineHadField_ = false;       // a field began in it
  std::vector<std::string> lines_;  // body lines so far
};

}  // namespace pstfdump
