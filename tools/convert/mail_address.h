// Reading a field's text as a message id, when it is one. (People: mail_people.h.)
#pragma once

#include <cstddef>
#include <string_view>

namespace pstf::convert {

// The longest message id a header can hold: "Message-ID: " and the id on one line of at most 998
// characters, since an id cannot be folded.
inline constexpr size_t kLongestMessageId = 998 - 12;

// A message id as the message format writes it: <left@right>, both sides dot-atoms, at most
// kLongestMessageId characters.
bool IsMessageId(std::string_view text);

}  // namespace pstf::convert
