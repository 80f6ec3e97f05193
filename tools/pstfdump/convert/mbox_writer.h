// Messages one after another in an mbox stream, in the mboxrd form.
#pragma once

#include <string>
#include <string_view>

namespace pstfdump {

// Appends the separator line `From SENDER DATE`, then the message (lines ended by line feeds)
// with every line that begins with ">"s and "From " quoted by one more ">", then an empty line.
// A reader that strips one ">" from such lines gets the message back exactly.
void AppendMboxMessage(std::string& out, std::string_view sender, std::string_view date,
                       std::string_view message);

}  // namespace pstfdump
