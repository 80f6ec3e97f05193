/*
 * Keeps notes up to a limit but counts every one, so that count() also covers those dropped.
 */
#include "conversion_notes.h"

#include <algorithm>

namespace pstf::convert {

std::string QuotedForNote(std::string_view text, size_t most) {
  if (text.size() <= most) return "\"" + std::string(text) + "\"";
  // text[most] is the first byte left out. While it continues a character the cut moves back: with
  // most 60 and a two-byte character at bytes 59 and 60, 59 bytes stay.
  size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

void ConversionNotes::Add(int64_t offset, std::string_view type, std::string_view quoted,
                          std::string_view why) {
  ++count_;
  if (notes_.size() >= kept_) return;
  std::string message(type);
  // A type name may end with a space (MAIL_INTERNET_ARTICLE_NUMBER ): the note names it as its
  // header does.
  while (!message.empty() && message.back() == ' ') message.pop_back();
  message += ": ";
  if (!quoted.empty()) message += QuotedForNote(quoted) + " ";
  message += why;
  notes_.push_back({offset, std::move(message)});
}

void ConversionNotes::SortByOffset() {
  // Notes whose place is not known have offset -1 and so come first.
  std::stable_sort(
      notes_.begin(), notes_.end(),
      [](const ConversionNote& a, const ConversionNote& b) { return a.offset < b.offset; });
}

}  // namespace pstf::convert
