#include "mail_people.h"

#include <utility>

namespace pstf::convert {

namespace {

// The longest address a mail system has to take.
constexpr size_t kLongestAddress = 254;
constexpr size_t kNone = std::string_view::npos;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The code point of the UTF-8 sequence at s[i], and its length in `n`; -1 when it is none.
int32_t DecodeAt(std::string_view s, size_t i, size_t& n) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  int32_t cp;
  if (lead < 0x80) {
    n = 1;
    return lead;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3, cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4, cp = lead & 0x07;
  } else {
    return -1;
  }
  if (i + n > s.size()) return -1;
  for (size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b(k) & 0x3F);
  }
  constexpr int32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

// Characters beyond ASCII that an address may not hold: they print as nothing, as a blank, or
// as another character does, so that two different addresses would look alike.
bool IsInvisibleOrControl(int32_t cp) {
  constexpr std::pair<int32_t, int32_t> kRanges[] = {
      {0x0080, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C},
      {0x115F, 0x1160},   {0x1680, 0x1680},   {0x180B, 0x180E},   {0x2000, 0x200F},
      {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},   {0x3164, 0x3164},
      {0xE000, 0xF8FF},   {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},
      {0xFFF0, 0xFFFF},   {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
      {0xF0000, 0x10FFFF}};
  for (const auto& [low, high] : kRanges) {
    if (cp >= low && cp <= high) return true;
  }
  return false;
}

// A dot-atom whose atoms are ASCII atom characters or characters beyond ASCII.
bool IsDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0, n = 0; i < s.size(); i += n) {
    const int32_t cp = DecodeAt(s, i, n);
    if (cp < 0) return false;
    if (cp == '.') {
      if (s[i - 1] == '.') return false;
    } else if (cp < 0x80 ? !IsAtext(static_cast<unsigned char>(cp)) : IsInvisibleOrControl(cp)) {
      return false;
    }
  }
  return true;
}

// Where the text's structure lies: the separators, angle brackets and comments that stand
// outside quotes, brackets and comments.
struct Structure {
  bool balanced = true;  // every quote, bracket and parenthesis closes, and none closes unopened
  std::vector<size_t> strong;                       // semicolons and line ends
  std::vector<size_t> commas;                       //
  std::vector<std::pair<size_t, size_t>> angles;    // each '<' with its '>'
  std::pair<size_t, size_t> comment{kNone, kNone};  // the last comment: its '(' and its ')'
};

Structure Scan(std::string_view s) {
  Structure st;
  bool quoted = false;
  size_t angle = kNone;
  int depth = 0;
  size_t open = kNone;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (depth > 0) {
      if (c == '\\') {
        ++i;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        st.comment = {open, i};
      }
    } else if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (angle != kNone) {
      if (c == '>') {
        st.angles.emplace_back(angle, i);
        angle = kNone;
      } else if (c == '<') {
        st.balanced = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      angle = i;
    } else if (c == '>' || c == ')') {
      st.balanced = false;
    } else if (c == '(') {
      depth = 1;
      open = i;
    } else if (c == ';' || IsLineEnd(c)) {
      st.strong.push_back(i);
    } else if (c == ',') {
      st.commas.push_back(i);
    }
  }
  if (quoted || angle != kNone || depth != 0) st.balanced = false;
  return st;
}

// Every place of `s` where `is` holds.
template <typename Is>
std::vector<size_t> EveryPlace(std::string_view s, Is&& is) {
  std::vector<size_t> at;
  for (size_t i = 0; i < s.size(); ++i) {
    if (is(s[i])) at.push_back(i);
  }
  return at;
}

// The pieces of `s` between the separators at `at`.
std::vector<std::string_view> Cut(std::string_view s, const std::vector<size_t>& at) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (const size_t i : at) {
    pieces.push_back(s.substr(start, i - start));
    start = i + 1;
  }
  pieces.push_back(s.substr(start));
  return pieces;
}

// A display name as written, without the quotes around it: double quotes with their backslash
// escapes, or single quotes, which some exports put around names.
std::string CleanName(std::string_view s) {
  s = Trim(s);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string name;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      name.push_back(s[i]);
    }
    return name;
  }
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
    return std::string(s.substr(1, s.size() - 2));
  }
  return std::string(s);
}

Person NameAlone(std::string_view text, std::string name, NameOnly why) {
  Person p;
  p.box.name = NameWithoutControls(name, &p.controlsInName);
  // Quotes around nothing still say something: the text is the name.
  if (p.box.name.empty()) p.box.name = NameWithoutControls(text, &p.controlsInName);
  p.nameOnly = why;
  p.text = std::string(text);
  return p;
}

// A name in a directory's own form (/O=ORG/OU=.../CN=JDOE), which stands where an address would.
bool IsDirectoryName(std::string_view text) {
  return text.size() > 3 && text.front() == '/' && text.find('=') != kNone;
}

// Why text that is no address is a name: what it holds of an address decides.
NameOnly WhyNotAnAddress(std::string_view text) {
  if (HasEncodedWordLookAlike(text) && text.find('@') != kNone) return NameOnly::ReadersDecode;
  return text.find_first_of("@<>") != kNone || IsDirectoryName(text) ? NameOnly::NotAnAddress
                                                                     : NameOnly::NoAddress;
}

// One person's text: "name <addr>" (text after the brackets joins the name), "addr (name)",
// "addr", or a name.
void AddPerson(std::string_view raw, std::vector<Person>& out) {
  const std::string_view t = Trim(raw);
  if (t.empty()) return;
  const Structure st = Scan(t);
  Person p;
  p.text = std::string(t);
  if (!st.balanced) {
    // Quotes that do not close still leave an address at the end for what it is.
    const size_t lt = t.rfind('<');
    if (t.back() == '>' && lt != kNone) {
      const std::string_view inside = t.substr(lt + 1, t.size() - lt - 2);
      if (inside.find_first_of("<>") == kNone && IsMailAddress(Trim(inside))) {
        p.box = {NameWithoutControls(CleanName(t.substr(0, lt)), &p.controlsInName),
                 std::string(Trim(inside))};
        out.push_back(std::move(p));
        return;
      }
    }
    out.push_back(NameAlone(t, std::string(t), NameOnly::QuotesUnclosed));
    return;
  }
  if (!st.angles.empty()) {
    const auto [lt, gt] = st.angles.back();
    const std::string_view inside = Trim(t.substr(lt + 1, gt - lt - 1));
    std::string name(Trim(t.substr(0, lt)));
    if (const std::string_view after = Trim(t.substr(gt + 1)); !after.empty()) {
      name += (name.empty() ? "" : " ") + std::string(after);
    }
    name = CleanName(name);
    if (IsMailAddress(inside)) {
      p.box = {NameWithoutControls(name, &p.controlsInName), std::string(inside)};
      out.push_back(std::move(p));
      return;
    }
    if (name.empty()) name = std::string(inside.empty() ? t : inside);
    const NameOnly why =
        HasEncodedWordLookAlike(inside) ? NameOnly::ReadersDecode : NameOnly::NotAnAddress;
    out.push_back(NameAlone(t, std::move(name), why));
    return;
  }
  if (const auto [open, close] = st.comment; close == t.size() - 1) {
    const std::string_view address = Trim(t.substr(0, open));
    if (IsMailAddress(address)) {
      p.box = {
          NameWithoutControls(CleanName(t.substr(open + 1, close - open - 1)), &p.controlsInName),
          std::string(address)};
      out.push_back(std::move(p));
      return;
    }
  }
  if (IsMailAddress(t)) {
    p.box.address = std::string(t);
    out.push_back(std::move(p));
    return;
  }
  out.push_back(NameAlone(t, CleanName(t), WhyNotAnAddress(t)));
}

// A piece with several bracketed addresses and no separator between them is a person per
// address, each ending at its '>'.
void AddPeopleOf(std::string_view piece, std::vector<Person>& out) {
  const Structure st = Scan(piece);
  if (!st.balanced || st.angles.size() < 2) return AddPerson(piece, out);
  size_t start = 0;
  for (size_t a = 0; a + 1 < st.angles.size(); ++a) {
    AddPerson(piece.substr(start, st.angles[a].second + 1 - start), out);
    start = st.angles[a].second + 1;
  }
  AddPerson(piece.substr(start), out);
}

enum class Segment { Empty, Name, Bracketed, Bare };

// What a piece between commas holds: an address in brackets ends a person and takes the names
// before it; a word with an @ (an address, or what would pass for one) stands alone.
Segment Classify(std::string_view raw) {
  const std::string_view t = Trim(raw);
  if (t.empty()) return Segment::Empty;
  const Structure st = Scan(t);
  if (!st.balanced) {
    return t.back() == '>' && t.find('<') != kNone ? Segment::Bracketed : Segment::Name;
  }
  if (!st.angles.empty()) return Segment::Bracketed;
  std::string_view word = t;
  if (st.comment.second == t.size() - 1) word = Trim(t.substr(0, st.comment.first));
  const bool oneWord = !word.empty() && word.find_first_of(" \t\"") == kNone;
  return oneWord && word.find('@') != kNone ? Segment::Bare : Segment::Name;
}

// The people of a piece between strong separators, whose commas separate people only where no
// name is cut from its address.
void SplitAtCommas(std::string_view piece, std::vector<Person>& out) {
  const Structure st = Scan(piece);
  const std::vector<std::string_view> segments =
      Cut(piece, st.balanced ? st.commas : EveryPlace(piece, [](char c) { return c == ','; }));
  size_t pendingStart = kNone, pendingEnd = 0;
  const auto flush = [&] {
    if (pendingStart != kNone)
      AddPerson(piece.substr(pendingStart, pendingEnd - pendingStart), out);
    pendingStart = kNone;
  };
  for (const std::string_view segment : segments) {
    const size_t begin = static_cast<size_t>(segment.data() - piece.data());
    const size_t end = begin + segment.size();
    switch (Classify(segment)) {
      case Segment::Empty: break;
      case Segment::Name:
        if (pendingStart == kNone) pendingStart = begin;
        pendingEnd = end;
        break;
      case Segment::Bracketed:
        AddPeopleOf(piece.substr(pendingStart == kNone ? begin : pendingStart,
                                 end - (pendingStart == kNone ? begin : pendingStart)),
                    out);
        pendingStart = kNone;
        break;
      case Segment::Bare:
        flush();
        AddPerson(segment, out);
        break;
    }
  }
  flush();
}

}  // namespace

bool HasEncodedWordLookAlike(std::string_view text) { return text.find("=?") != kNone; }

std::string NameWithoutControls(std::string_view name, bool* changed) {
  std::string out;
  bool space = false, altered = false;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      altered = true;
      space = true;
      continue;
    }
    if (space && !out.empty()) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  // A control character at either end leaves no space behind; blanks the name had stay.
  if (changed) *changed = *changed || altered;
  return out;
}

bool IsMailAddress(std::string_view s) {
  if (s.size() > kLongestAddress || HasEncodedWordLookAlike(s)) return false;
  const size_t at = s.rfind('@');
  return at != kNone && IsDotAtom(s.substr(0, at)) && IsDotAtom(s.substr(at + 1));
}

std::vector<Person> SplitPeople(std::string_view text) {
  std::vector<Person> people;
  const Structure st = Scan(text);
  // Where quotes or brackets do not close, every semicolon and line end still separates, so
  // that one person that cannot be read takes no other with it.
  const std::vector<size_t> strong =
      st.balanced ? st.strong : EveryPlace(text, [](char c) { return c == ';' || IsLineEnd(c); });
  for (const std::string_view piece : Cut(text, strong)) SplitAtCommas(piece, people);
  return people;
}

}  // namespace pstf::convert
