// The body of a message in a transfer encoding that keeps every line within the limit.
#pragma once

#include <string>
#include <string_view>

namespace pstfdump {

struct EncodedBody {
  const char* transferEncoding;  // "7bit" or "quoted-printable"
  std::string text;              // lines ended by the line end asked for
};

// `body`: UTF-8 lines, each ended by a line feed. Plain ASCII text in short lines goes as it
// stands; anything else as quoted-printable, in which an encoded line (a soft break's next
// line too) that would begin with "." or with "From " after any number of ">" has its first
// character encoded, so that neither a mail transport nor an mbox writer or reader takes the
// line for one of its own.
EncodedBody EncodeBody(std::string_view body, std::string_view lineEnd);

}  // namespace pstfdump
