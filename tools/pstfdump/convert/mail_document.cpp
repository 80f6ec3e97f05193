#include "mail_document.h"

#include <cinttypes>
#include <cstdio>

#include "../field_types.h"

namespace pstfdump {

namespace {

// A field whose codes the loaded filter's table does not hold (a filter other than ours) is still
// shown, named after its codes.
std::string TypeName(const PstfInitBlock& init, int32_t leadCode, int32_t markCode) {
  if (auto name = FieldTypeName(init, leadCode, markCode)) return SanitizeUtf8(*name);
  char codes[48];
  std::snprintf(codes, sizeof codes, "UNKNOWN_%" PRIX32 "_%" PRIX32,
                static_cast<uint32_t>(leadCode), static_cast<uint32_t>(markCode));
  return codes;
}

}  // namespace

void MailCollector::Call(const tq::host::OutputCall& c) {
  if (c.id == SO_CHAR) {
    decoder_.Put(static_cast<uint16_t>(c.args[0]), [this](uint32_t cp) { Text(cp); });
    return;
  }
  decoder_.End([this](uint32_t cp) { Text(cp); });
  switch (c.id) {
    case SO_BREAK:
      if (c.args[0] != BREAK_PARA) break;
      if (inField_) {
        doc_.fields.back().text.push_back('\n');
      } else {
        EndParagraph();
      }
      break;
    case SO_LEADCODE: leadCode_ = static_cast<int32_t>(c.args[0]); break;
    case SO_FIELDBEGIN:
      // Fields do not nest: a begin inside a field ends the one before.
      doc_.fields.push_back({TypeName(init_, leadCode_, static_cast<int32_t>(c.args[2])), {}});
      inField_ = true;
      lineHadField_ = true;
      break;
    case SO_FIELDEND: inField_ = false; break;
    default: break;
  }
}

void MailCollector::Text(uint32_t cp) {
  AppendUtf8(inField_ ? doc_.fields.back().text : line_, cp);
}

void MailCollector::EndParagraph() {
  if (!(line_.empty() && lineHadField_)) lines_.push_back(std::move(line_));
  line_.clear();
  lineHadField_ = false;
}

MailDocument MailCollector::Finish() {
  decoder_.End([this](uint32_t cp) { Text(cp); });
  if (!line_.empty()) EndParagraph();
  size_t first = 0, last = lines_.size();
  while (first < last && lines_[first].empty()) ++first;
  while (last > first && lines_[last - 1].empty()) --last;
  for (size_t i = first; i < last; ++i) {
    doc_.body += lines_[i];
    doc_.body.push_back('\n');
  }
  return std::move(doc_);
}

}  // namespace pstfdump
