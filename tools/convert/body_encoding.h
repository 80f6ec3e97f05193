// The body of a message in a transfer encoding that keeps every line within the limit.
#pragma once

#include <string>
#include <string_view>

#include "spool.h"

namespace pstf::convert {

// The body's UTF-8 lines, each ended by a line feed. Plain ASCII text in short lines goes as it
// stands; anything else as quoted-printable, in which an encoded line (a soft break's next line
// too) that would begin with "." or with "From " after any number of ">" has its first
// character encoded, so that neither a mail transport nor an mbox writer or reader takes the
// line for one of its own.
class BodyEncoder {
 public:
  // Reads `body` to choose the encoding; the body is read again by Write.
  explicit BodyEncoder(SpoolReader& body);
  const char* transferEncoding() const { return plain_ ? "7bit" : "quoted-printable"; }
  // The body in that encoding, lines ended by `lineEnd`.
  void Write(std::string_view lineEnd, Sink& out);

 private:
  void WritePlain(std::string_view lineEnd, Sink& out);
  void WriteQuotedPrintable(std::string_view lineEnd, Sink& out);
  // The text from `pos` to its line's end begins with "From " after any number of ">".
  bool MboxWouldQuoteAt(uint64_t pos);

  SpoolReader& body_;
  bool plain_ = true;
  // The last run of ">" looked at, [runStart_, runEnd_), and whether "From " follows it: every
  // line start within it has the same answer, and a long run is looked through only once.
  uint64_t runStart_ = 0, runEnd_ = 0;
  bool runQuotes_ = false;
};

struct EncodedBody {
  const char* transferEncoding;  // "7bit" or "quoted-printable"
  std::string text;              // lines ended by the line end asked for
};

// The same for a body in memory.
EncodedBody EncodeBody(std::string_view body, std::string_view lineEnd);

}  // namespace pstf::convert
