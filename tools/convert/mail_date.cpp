/*
 * Reads a time from text in one of two forms and writes it in three. A parser moves a Cursor along
 * the text and accepts the result only when the whole text is used and Valid agrees with the
 * numbers. The formatters index the month tables with the values as given, so they need a time
 * within Valid's ranges for month and day. The weekday and the change to UTC go through a count of
 * days since 1970.
 */
#include "mail_date.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace pstf::convert {

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int y, int m, int d) {
  // The year is taken to begin in March, so January and February belong to the year before and a
  // leap day is its last day.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of that year, from 0. For 2 June, (153 * 3 + 2) / 5 is 92, the days of March, April and
  // May, and adding 2 - 1 gives 93.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 1 March of year 0 and 1970-01-01.
  // 2026-06-02 gives 5 * 146097 + 9589 - 719468 = 20606.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before the division by 365, so that the extra day of a leap year
  // does not start a new year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The remainder can be as low as -6, and adding 11 makes it positive before the second one. Day 0
// gives 4, Thu; day 20606 gives 16 % 7 = 2, Tue.
int Weekday(int64_t days) { return static_cast<int>(((days % 7) + 11) % 7); }  // 1970-01-01: Thu

// A cursor over the text with the few readers the two forms need.
struct Cursor {
  std::string_view s;
  size_t i = 0;

  bool AtEnd() const { return i == s.size(); }
  bool Take(char c) {
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  bool Spaces() {  // at least one
    const size_t from = i;
    while (i < s.size() && s[i] == ' ') ++i;
    return i > from;
  }
  // Exactly `min` to `max` digits.
  bool Number(size_t min, size_t max, int& value) {
    // Stops after `max` digits without looking further: a longer run of digits is left for the
    // next reader to refuse. The callers ask for at most 9 digits, which fit an int.
    size_t n = 0;
    value = 0;
    while (i < s.size() && n < max && std::isdigit(static_cast<unsigned char>(s[i]))) {
      value = value * 10 + (s[i++] - '0');
      ++n;
    }
    return n >= min;
  }
  bool Word(const char* w) {
    const size_t n = std::strlen(w);
    if (s.substr(i, n) != w) return false;
    i += n;
    return true;
  }
};

// A second of 60 is no time here: the message stores that documents come from count no leap
// seconds, and readers that hold times as their programs' dates (Python's email, GMime) reject
// the Date that carries one.
bool Valid(const MailTime& t) {
  // The month is tested before DaysInMonth uses it as an index. Hour, minute and second have no
  // lower test, as Number reads no sign.
  return t.year >= 1900 && t.year <= 9999 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 &&
         t.second <= 59 && t.zoneMinutes > -24 * 60 && t.zoneMinutes < 24 * 60;
}

// " +0300", "+03:00", "Z", " UTC", " GMT" or nothing, to the end of the text.
bool Zone(Cursor& c, MailTime& t, bool colonAllowed) {
  t.zoneKnown = false;
  t.zoneMinutes = 0;
  if (c.AtEnd()) return true;
  c.Spaces();
  // Word takes a mere beginning, so UTC is tried before UT, which would leave the C behind and
  // fail at the end.
  if (c.Word("Z") || c.Word("UTC") || c.Word("GMT") || c.Word("UT")) {
    t.zoneKnown = true;
    return c.AtEnd();
  }
  int sign = 0;
  if (c.Take('+')) {
    sign = 1;
  } else if (c.Take('-')) {
    sign = -1;
  } else {
    return false;
  }
  int hh = 0, mm = 0;
  if (!c.Number(2, 2, hh)) return false;
  if (colonAllowed) c.Take(':');
  if (!c.Number(2, 2, mm) || mm > 59) return false;
  // "-0330" gives -210. The hours are not limited here; Valid refuses an offset of a day or more.
  t.zoneMinutes = sign * (hh * 60 + mm);
  // "-0000" says the zone is not known.
  t.zoneKnown = !(sign < 0 && hh == 0 && mm == 0);
  return c.AtEnd();
}

bool Clock(Cursor& c, MailTime& t) {
  if (!c.Number(2, 2, t.hour) || !c.Take(':') || !c.Number(2, 2, t.minute)) return false;
  t.second = 0;
  // A colon after the minutes commits the text to seconds: "19:04" is read with second 0, "19:04:"
  // is refused.
  if (c.Take(':') && !c.Number(2, 2, t.second)) return false;
  return true;
}

std::optional<MailTime> ParseIso(std::string_view text) {
  Cursor c{text};
  MailTime t{};
  if (!c.Number(4, 4, t.year) || !c.Take('-') || !c.Number(2, 2, t.month) || !c.Take('-') ||
      !c.Number(2, 2, t.day)) {
    return std::nullopt;
  }
  if (!c.Take('T') && !c.Spaces()) return std::nullopt;
  if (!Clock(c, t)) return std::nullopt;
  if (c.Take('.')) {
    int fraction = 0;
    // The fraction is read only to get past it; MailTime holds whole seconds.
    if (!c.Number(1, 9, fraction)) return std::nullopt;
  }
  if (!Zone(c, t, true) || !Valid(t)) return std::nullopt;
  return t;
}

std::optional<MailTime> ParseMessageForm(std::string_view text) {
  Cursor c{text};
  MailTime t{};
  // The weekday may be missing and is not kept: FormatMessageDate works it out from the date.
  for (const char* day : kWeekdays) {
    if (c.Word(day)) {
      if (!c.Take(',')) return std::nullopt;
      c.Spaces();
      break;
    }
  }
  if (!c.Number(1, 2, t.day) || !c.Spaces()) return std::nullopt;
  t.month = 0;
  for (int m = 0; m < 12 && t.month == 0; ++m) {
    if (c.Word(kMonths[m])) t.month = m + 1;
  }
  if (t.month == 0 || !c.Spaces() || !c.Number(4, 4, t.year) || !c.Spaces() || !Clock(c, t)) {
    return std::nullopt;
  }
  // Zone accepts a text that ends here, but this form must have a zone, so the end is refused
  // first.
  if (c.AtEnd() || !Zone(c, t, false) || !Valid(t)) return std::nullopt;
  return t;
}

}  // namespace

std::optional<MailTime> ParseMailTime(std::string_view text) {
  // No text fits both forms: this one needs four digits at the start, the other takes at most two
  // before a space.
  if (auto t = ParseIso(text)) return t;
  return ParseMessageForm(text);
}

std::string FormatMessageDate(const MailTime& t) {
  const int64_t days = DaysFromCivil(t.year, t.month, t.day);
  const int zone = t.zoneKnown ? t.zoneMinutes : 0;
  const char sign = !t.zoneKnown || zone < 0 ? '-' : '+';
  // Hours and minutes are split from the absolute value, since -210 would otherwise give two
  // negative numbers after the sign.
  const int az = zone < 0 ? -zone : zone;
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d %c%02d%02d",
                kWeekdays[Weekday(days)], t.day, kMonths[t.month - 1], t.year, t.hour, t.minute,
                t.second, sign, az / 60, az % 60);
  return out;
}

std::string FormatIsoDate(const MailTime& t) {
  char out[64];
  int n = std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                        t.hour, t.minute, t.second);
  if (t.zoneKnown) {
    const int az = t.zoneMinutes < 0 ? -t.zoneMinutes : t.zoneMinutes;
    std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%c%02d:%02d",
                  t.zoneMinutes < 0 ? '-' : '+', az / 60, az % 60);
  }
  return out;
}

std::string FormatSeparatorDate(const MailTime& t) {
  // A caller's own MailTime may hold second 60; it is written as 59, so that the line does not
  // move to the next minute.
  const int64_t local = DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
                        t.minute * 60 + std::min(t.second, 59);
  // zoneKnown is not asked: a time parsed without a zone has 0 minutes here and is written as if
  // in UTC.
  const int64_t utc = local - int64_t{t.zoneMinutes} * 60;
  // Rounds down for times before 1970 too: -1 gives day -1 and second 86399, which is 23:59:59.
  const int64_t days = utc >= 0 ? utc / 86400 : (utc - 86399) / 86400;
  const int64_t secs = utc - days * 86400;
  int y = 0, m = 0, d = 0;
  CivilFromDays(days, y, m, d);
  char out[64];
  std::snprintf(out, sizeof out, "%s %s %2d %02d:%02d:%02d %04d", kWeekdays[Weekday(days)],
                kMonths[m - 1], d, static_cast<int>(secs / 3600), static_cast<int>(secs / 60 % 60),
                static_cast<int>(secs % 60), y);
  return out;
}

}  // namespace pstf::convert
