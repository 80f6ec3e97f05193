/*
 * Tells whether a text is a message id by taking off its angle brackets and testing both sides of
 * the first @.
 */
#include "mail_address.h"

#include "mail_header.h"

namespace pstf::convert {

namespace {

bool IsDotAtom(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.') {
      // There is a character before this one, since a leading dot was refused above.
      if (s[i - 1] == '.') return false;
    } else if (!IsAtext(static_cast<unsigned char>(s[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool IsMessageId(std::string_view text) {
  // Five characters is the shortest id, as in <a@b>.
  if (text.size() < 5 || text.size() > kLongestMessageId || text.front() != '<' ||
      text.back() != '>') {
    return false;
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  const size_t at = inner.find('@');
  return at != std::string_view::npos && IsDotAtom(inner.substr(0, at)) &&
         IsDotAtom(inner.substr(at + 1));
}

}  // namespace pstf::convert
