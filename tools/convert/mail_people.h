// The people a field's text names, split the way mail exports write them: "Last, First <addr>",
// lists separated by semicolons or commas, "addr (Name)", names in quotes, an address alone, a
// name alone, a directory name where an address would be.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mail_header.h"

namespace pstf::convert {

// Why a person is written as a name without an address.
enum class NameOnly : uint8_t {
  No,              // a mailbox: its address and its display name as written
  NoAddress,       // the text names someone and gives no address
  NotAnAddress,    // what stands where the address would be is none (a directory name, ...)
  ReadersDecode,   // it holds text that mail readers decode (=?...?=), so it is never an address
  QuotesUnclosed,  // quotes, brackets or parentheses that do not close: the text is the name
};

struct Person {
  Mailbox box;  // box.address empty: a name alone
  NameOnly nameOnly = NameOnly::No;
  bool controlsInName = false;  // its name's control characters were written as spaces
  std::string text;             // the person's own part of the field's text, trimmed
};

// The people of `text`, in order, duplicates kept. Semicolons and line ends separate people;
// commas do too, except where one would cut a display name from the address after it (the
// comma of "Doe, Jane <j.doe@example.org>"). Names without an address between two commas are
// one name ("Doe, Jane"): which comma would separate two people cannot be told. Blanks and
// empty items between separators name nobody.
std::vector<Person> SplitPeople(std::string_view text);

// An address the message format can carry as one: local@domain, each a dot-atom of ASCII atom
// characters or characters beyond ASCII (as UTF-8), at most 254 bytes. Never one that holds
// "=?" (readers decode it as an encoded word, and would show another address), control, format
// or space characters of any script (which print as nothing, or like other characters).
bool IsMailAddress(std::string_view text);

// A name as a header can hold it: every run of control characters (tabs and line ends among
// them, which readers refuse in names or turn into spaces) one space, the ends trimmed.
// `changed` is set when that altered it.
std::string NameWithoutControls(std::string_view name, bool* changed = nullptr);

// True when the text holds what mail readers take for the start of an encoded word.
bool HasEncodedWordLookAlike(std::string_view text);

}  // namespace pstf::convert
