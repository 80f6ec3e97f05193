// Reading a field's text as a message id, when it is one. (People: mail_people.h.)
#pragma once

#include <string_view>

namespace pstf::convert {

// A message id as the message format writes it: <left@right>, both sides dot-atoms.
bool IsMessageId(std::string_view text);

}  // namespace pstf::convert
