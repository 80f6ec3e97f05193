/*
 * Keeps the best time seen so far while a document's fields are passed in one by one.
 */
#include "message_date.h"

#include <iterator>

namespace pstf::convert {

namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

int DateSourceRank(std::string_view type) {
  for (int rank = 0; rank < static_cast<int>(std::size(kDateSources)); ++rank) {
    if (type == kDateSources[rank]) return rank;
  }
  return -1;
}

void DateChoice::See(std::string_view type, std::string_view text, int64_t at,
                     ConversionNotes* notes) {
  const int rank = DateSourceRank(type);
  if (rank < 0) return;
  const std::optional<MailTime> t = ParseMailTime(Trimmed(text));
  if (!t) {
    if (notes) notes->Add(at, type, text, "does not read as a time: no Date from it");
    return;
  }
  // Lower ranks are better and equal ones are refused: with rank 1 held, a field of rank 0
  // replaces it, but another of rank 1 does not.
  if (rank_ != -1 && rank_ <= rank) return;
  date_ = t;
  rank_ = rank;
}

}  // namespace pstf::convert
