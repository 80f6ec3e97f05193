// Reading a field's text as a list of mail addresses, when it is one.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "mail_header.h"

namespace pstf::convert {

// The mailboxes of `text` when every item of it, separated by commas or semicolons, is
// `address` or `display name <address>` with a plain ASCII address (local@domain, dot-atoms);
// or, for text without @, < or >, one Mailbox with the whole text as its name and no address;
// nullopt otherwise. A display name may stand in double quotes; anything else in it
// (parentheses, other scripts) is kept as the name's text.
std::optional<std::vector<Mailbox>> ParseAddressList(std::string_view text);

// A message id as the message format writes it: <left@right>, both sides dot-atoms.
bool IsMessageId(std::string_view text);

}  // namespace pstf::convert
