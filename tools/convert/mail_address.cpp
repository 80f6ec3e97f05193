#include "mail_address.h"

#include <string>

namespace pstf::convert {

namespace {

// The longest address a mail system has to take.
constexpr size_t kLongestAddress = 254;

bool IsDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      if (s[i - 1] == '.') return false;
    } else if (!IsAtext(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

bool IsAddress(std::string_view s) {
  const size_t at = s.rfind('@');
  return s.size() <= kLongestAddress && at != std::string_view::npos &&
         IsDotAtom(s.substr(0, at)) && IsDotAtom(s.substr(at + 1));
}

std::string_view Trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at commas and semicolons outside quotes, angle brackets and parentheses.
std::optional<std::vector<std::string_view>> SplitItems(std::string_view text) {
  std::vector<std::string_view> items;
  size_t start = 0;
  bool quoted = false, angle = false;
  int parens = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '<') {
      if (angle) return std::nullopt;
      angle = true;
    } else if (c == '>') {
      if (!angle) return std::nullopt;
      angle = false;
    } else if (c == '(' && !angle) {
      ++parens;
    } else if (c == ')' && !angle) {
      if (--parens < 0) return std::nullopt;
    } else if ((c == ',' || c == ';') && !angle && parens == 0) {
      items.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted || angle || parens != 0) return std::nullopt;
  items.push_back(text.substr(start));
  return items;
}

// A display name in double quotes loses them and its backslash escapes.
std::optional<std::string> DisplayName(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string name;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      name.push_back(s[i]);
    }
    return name;
  }
  if (s.find('"') != std::string_view::npos) return std::nullopt;  // quotes amid the name
  return std::string(s);
}

}  // namespace

std::optional<std::vector<Mailbox>> ParseAddressList(std::string_view text) {
  // Line ends and other control characters have no place in an address list.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return std::nullopt;
  }
  // A name and nothing else: it names the party, though no address reaches it.
  if (text.find_first_of("@<>") == std::string_view::npos && !Trim(text).empty()) {
    return std::vector<Mailbox>{{std::string(Trim(text)), {}}};
  }
  const auto items = SplitItems(text);
  if (!items) return std::nullopt;
  std::vector<Mailbox> boxes;
  for (std::string_view item : *items) {
    item = Trim(item);
    if (item.empty()) continue;  // "a@b.example; " and the like
    Mailbox box;
    if (item.back() == '>') {
      const size_t open = item.rfind('<');
      if (open == std::string_view::npos) return std::nullopt;
      box.address = std::string(item.substr(open + 1, item.size() - open - 2));
      auto name = DisplayName(Trim(item.substr(0, open)));
      if (!name) return std::nullopt;
      box.name = std::move(*name);
    } else {
      box.address = std::string(item);
    }
    if (!IsAddress(box.address)) return std::nullopt;
    boxes.push_back(std::move(box));
  }
  if (boxes.empty()) return std::nullopt;
  return boxes;
}

bool IsMessageId(std::string_view text) {
  if (text.size() < 5 || text.size() > 998 - 12 || text.front() != '<' || text.back() != '>') {
    return false;
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  const size_t at = inner.find('@');
  return at != std::string_view::npos && IsDotAtom(inner.substr(0, at)) &&
         IsDotAtom(inner.substr(at + 1));
}

}  // namespace pstf::convert
