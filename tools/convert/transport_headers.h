// The ids that thread a message, read from its own Internet header block, which the message store
// keeps in the document as a field. Only Message-ID, In-Reply-To and References are taken from
// it: the block is text of the document as easy to forge as any field, so who sent and received
// the message is said by the document's own fields alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_notes.h"
#include "spool.h"

namespace pstf::convert {

// The field type whose first field is read as the block.
inline constexpr std::string_view kTransportHeadersType = "MAIL_TRANSPORT_MESSAGE_HEADERS";

// What of the block a note is about: the block as a whole, or one of the lines read from it.
enum class ThreadLine { Block, MessageId, InReplyTo, References };

struct ThreadNote {
  ThreadLine line;
  std::string quoted;  // the text it is about; empty: the line as a whole
  std::string why;
};

struct ThreadIds {
  std::optional<std::string> messageId;  // <left@right>
  std::vector<std::string> inReplyTo;    // each <left@right>, in the order written
  std::vector<std::string> references;
  std::vector<ThreadNote> notes;  // what did not read, in the order found
};

// Reads the block as the message format's header lines, given in parts as they come: a line of a
// field name and a colon begins a header, and ends the one before; a line that begins with a
// blank continues the one before it (folded). The document gives a tab as nothing, so a line
// folded with a tab comes without it: any other line is read as folded into the header before
// it, and where no header came before, it is passed over and ends nothing. A run of line ends is
// one line end, since the document gives each byte of a CR LF as a line end of its own: an empty
// line is seen nowhere. It holds in memory no more than the text of the three lines it takes, and
// a little of the block's start for a note.
class TransportHeaderReader {
 public:
  void Feed(std::string_view text);
  // The ids of the lines read. A block that has no header line at all gives none, and a note
  // unless it is blank.
  ThreadIds End();

 private:
  enum class State { LineStart, Name, BeforeColon, Value, Skip };

  void Take(char c);
  void NoHeader();
  void NameEnded();
  void LineEnded();

  State state_ = State::LineStart;
  std::string name_;  // the field name read so far, while it may still be one of the three
  bool nameTooLong_ = false;
  std::optional<ThreadLine> line_;  // the line whose value is being read
  std::string value_;
  std::string pending_;  // of a line after it, until it is known to be no header
  bool seen_[4] = {};
  bool anyHeader_ = false;
  bool blank_ = true;
  std::string start_;  // the block's first bytes, for a note
  ThreadIds ids_;
};

// The block whole, in memory or at [pos, pos + length) of a spool.
ThreadIds ReadTransportHeaders(std::string_view block);
ThreadIds ReadTransportHeaders(SpoolReader& text, uint64_t pos, uint64_t length);

// Adds the notes of `ids` about the lines `about` to `notes`, in the order found, as said of the
// field at `at`: a converter tells only of what it would have written.
void AddThreadNotes(const ThreadIds& ids, const std::vector<ThreadLine>& about, int64_t at,
                    ConversionNotes& notes);

// Ids as a header holds them, a space between each two.
std::string JoinIds(const std::vector<std::string>& ids);

}  // namespace pstf::convert
