// Times in fields' text, read where their form is clear and written as mail writes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pstf::convert {

struct MailTime {
  int year, month, day, hour, minute, second;
  int zoneMinutes;  // east of UTC
  bool zoneKnown;   // false: the text gave no zone
};

// Reads `2026-06-02 19:04:51 +0300` (also with a T, without seconds, with a fraction of a
// second, with Z, UTC, GMT or +03:00 as zone, or with no zone) and the message format's own
// `Tue, 2 Jun 2026 19:04:51 +0300`. Every part is checked, the day against its month; anything
// else is no time.
std::optional<MailTime> ParseMailTime(std::string_view text);

// `Tue, 02 Jun 2026 19:04:51 +0300`; a time without a zone gets -0000, which says just that.
std::string FormatMessageDate(const MailTime& t);

// The time as tables and programs read dates: `2026-06-02T19:04:51+03:00`, and without an
// offset (`2026-06-02T19:04:51`) when the text gave no zone.
std::string FormatIsoDate(const MailTime& t);

// The time in UTC as an mbox separator line gives it: `Tue Jun  2 16:04:51 2026`.
std::string FormatSeparatorDate(const MailTime& t);

}  // namespace pstf::convert
