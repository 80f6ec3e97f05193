// Messages one after another in an mbox stream, in the mboxrd form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "spool.h"

namespace pstf::convert {

// A message's lines (ended by line feeds) as the mbox holds them: every line that begins with
// ">"s and "From " quoted by one more ">", so that a reader that strips one ">" from such lines
// gets the message back exactly. Finish ends a last line that has no line feed.
class MboxQuoting final : public Sink {
 public:
  explicit MboxQuoting(Sink& out) : out_(out) {}
  void Write(std::string_view bytes) override;
  void Finish();

 private:
  // The line start held back, unquoted.
  void Release(std::string& made);

  Sink& out_;
  bool lineStart_ = true;
  uint64_t marks_ = 0;  // ">"s at the line's start, held back until what follows them is known
  std::string held_;    // what follows them so far, a beginning of "From "
};

// The separator line `From SENDER DATE` that begins a message; after the message, quoted by
// MboxQuoting, an empty line ends it.
void BeginMboxMessage(Sink& out, std::string_view sender, std::string_view date);
void EndMboxMessage(Sink& out);

// All of that for a message in memory.
void AppendMboxMessage(std::string& out, std::string_view sender, std::string_view date,
                       std::string_view message);

}  // namespace pstf::convert
