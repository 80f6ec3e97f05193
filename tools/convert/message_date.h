// Which of a document's time fields gives its Date: the time the sender's program sent the
// message, else the time the mail system took it, else the time it was made; the first field of
// the best of these whose text reads as a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "conversion_notes.h"
#include "mail_date.h"

namespace pstf::convert {

// The time fields Date is taken from, best first.
inline constexpr const char* kDateSources[] = {"MAIL_CLIENT_SUBMIT_TIME", "MAIL_SUBMIT_TIME",
                                               "MAIL_CREATION_TIME"};

// Where `type` stands among kDateSources; -1 when it gives no Date.
int DateSourceRank(std::string_view type);

class DateChoice {
 public:
  // A field in document order; `notes`, when given, hears of a time field that does not read as
  // a time.
  void See(std::string_view type, std::string_view text, int64_t at, ConversionNotes* notes);
  const std::optional<MailTime>& date() const { return date_; }

 private:
  std::optional<MailTime> date_;
  int rank_ = -1;  // of the field that gave date_
};

}  // namespace pstf::convert
