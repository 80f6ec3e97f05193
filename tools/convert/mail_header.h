// Header fields of a message: folded to the recommended line length, non-ASCII text as encoded
// words, and no way for a field's text to end its header line or start another header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "spool.h"

namespace pstf::convert {

struct Mailbox {
  std::string name;     // display name, UTF-8, may be empty
  std::string address;  // the bare address, checked ASCII: local@domain; empty: a name alone
};

// Appends header fields to a header block, each ended by `lineEnd`.
class HeaderWriter {
 public:
  // With `drain`, what is written goes on to it at the end of each header and as a long one
  // grows, and block() holds only what has not gone yet.
  explicit HeaderWriter(std::string_view lineEnd, Sink* drain = nullptr)
      : lineEnd_(lineEnd), drain_(drain) {}

  // Free text (Subject, X- headers): written as it stands when it is plain printable ASCII that
  // folding gives back unchanged, otherwise as encoded words, which carry every character,
  // line ends and look-alikes of encoded words included, back to the reader exactly.
  void Unstructured(std::string_view name, std::string_view text);
  // The same for the text at [pos, pos + length) of `text`, read as it is written.
  void Unstructured(std::string_view name, SpoolReader& text, uint64_t pos, uint64_t length);
  // An address list: display names as atoms, quoted strings or encoded words as they need; a
  // name without an address as a group of that name with no members (`Name :;`), the one form
  // the message format has for it.
  void Addresses(std::string_view name, const std::vector<Mailbox>& boxes);
  // The same list given a mailbox at a time, for a list gathered from several fields; `last`
  // ends the header.
  void BeginAddresses(std::string_view name);
  void AddMailbox(const Mailbox& box, bool last);
  // A value of the tool's own making or one checked to be a single printable ASCII token.
  void Token(std::string_view name, std::string_view value);
  // Such tokens a space apart (message ids), folded between them.
  void Tokens(std::string_view name, const std::vector<std::string>& values);

  const std::string& block() const { return out_; }

 private:
  void Begin(std::string_view name);
  void Add(std::string_view token, bool spaceBefore);
  void End();
  // Hands what is written on to the drain, if there is one.
  void Drain();
  // What is left of the line being written after a space, for a first encoded word.
  size_t RoomOnLine() const;

  std::string lineEnd_;
  Sink* drain_;
  std::string out_;
  size_t lineLength_ = 0;      // of the physical line being written
  bool valueStarted_ = false;  // a token follows the field's name
  bool firstMailbox_ = false;  // no mailbox is in the list yet
};

// A display name as atoms, a quoted string or encoded words, whichever it needs; a first
// encoded word at most `firstWordLength` long.
std::vector<std::string> PhraseTokens(std::string_view name, size_t firstWordLength = 75);

// The text as encoded words of at most 75 characters each, never splitting a character, the
// first at most `firstWordLength` (so it fits beside a header's name) unless one character
// needs more.
std::vector<std::string> EncodedWords(std::string_view utf8, size_t firstWordLength = 75);

// A character of an atom: letters, digits and the specials that need no quoting.
bool IsAtext(unsigned char c);

// `name` as a header field name: the printable ASCII characters other than the colon.
std::string HeaderName(std::string_view name);

}  // namespace pstf::convert
