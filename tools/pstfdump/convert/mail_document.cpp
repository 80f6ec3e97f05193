#include "mail_document.h"

#include <cinttypes>
#include <cstdio>

namespace pstfdump {

void MailCollector::FieldBegin(const tq::host::FieldStart& f) {
  std::string type(f.type);
  // A field whose codes the loaded filter's table does not hold (a filter other than ours) is
  // still kept, named after its codes.
  if (type.empty()) {
    char codes[48];
    std::snprintf(codes, sizeof codes, "UNKNOWN_%" PRIX32 "_%" PRIX32,
                  static_cast<uint32_t>(f.leadCode), static_cast<uint32_t>(f.markCode));
    type = codes;
  }
  doc_.fields.push_back({std::move(type), {}});
  inField_ = true;
  lineHadField_ = true;
}

void MailCollector::Text(std::string_view utf8) {
  (inField_ ? doc_.fields.back().text : line_).append(utf8);
}

void MailCollector::FieldEnd(const tq::host::FieldStop&) { inField_ = false; }

void MailCollector::Break(int64_t) {
  if (inField_) {
    doc_.fields.back().text.push_back('\n');
  } else {
    EndParagraph();
  }
}

void MailCollector::EndParagraph() {
  if (!(line_.empty() && lineHadField_)) lines_.push_back(std::move(line_));
  line_.clear();
  lineHadField_ = false;
}

MailDocument MailCollector::Finish() {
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
