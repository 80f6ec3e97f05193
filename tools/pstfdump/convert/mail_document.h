// A document gathered whole for the formats that need all of it before they can write a byte:
// a message's headers come before its body, and a table row needs every column.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../utf.h"
#include "tq/host/output.h"
#include "tq_pstf.h"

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

// Builds a MailDocument from the output calls as the filter makes them.
class MailCollector {
 public:
  explicit MailCollector(const PstfInitBlock& init) : init_(init) {}

  void Call(const tq::host::OutputCall& call);
  // Ends the document: a field still open keeps what it has.
  MailDocument Finish();

 private:
  void Text(uint32_t codePoint);
  void EndParagraph();

  const PstfInitBlock& init_;
  Utf16Decoder decoder_;
  int32_t leadCode_ = 0;
  MailDocument doc_;
  bool inField_ = false;
  std::string line_;                // body text of the paragraph being read
  bool lineHadField_ = false;       // a field began in it
  std::vector<std::string> lines_;  // body lines so far
};

}  // namespace pstfdump
