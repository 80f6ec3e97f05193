// How the tool writes what it did not make: file names, reasons, and the document's characters in
// the text format. Whatever is written can neither act on a terminal nor be mistaken for something
// else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pstfdump {

// True for the Unicode bidirectional controls (U+202A to U+202E, U+2066 to U+2069), which can make
// a terminal show text reversed.
inline bool IsBidiControl(uint32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// True for the characters that print as nothing, or change how what is around them prints,
// without being seen: Unicode's default-ignorable code points (the bidirectional controls, the
// direction marks U+061C, U+200E and U+200F, the zero-width characters, the soft hyphen, the
// byte-order mark U+FEFF, the variation selectors and fillers), and the line and paragraph
// separators U+2028 and U+2029, which some readers take for line ends.
bool IsUnseen(uint32_t cp);

// A name or message for a line of its own, so that two different names never print alike: valid
// UTF-8 as it is, except that \ is written \\, each byte that is not part of valid UTF-8 \xHH, C0
// controls and DEL \xHH, C1 controls and the characters IsUnseen names \uHHHH (\UHHHHHHHH above
// U+FFFF). The same in every format.
std::string ShownName(std::string_view bytes);

// Appends valid UTF-8 `text` as the text format writes the document: \, [ and ] escaped with a
// backslash, control characters (U+0000 to U+001F, U+007F to U+009F) as \xHH, bidirectional
// controls as \uHHHH.
void AppendDocumentText(std::string& out, std::string_view text);

// Appends `text` (valid UTF-8) as the inside of a JSON string. Besides what JSON requires, DEL,
// the C1 controls and the characters IsUnseen names are written as \u escapes: a reader that
// shows the text on a terminal cannot be made to act on it, and every reader gets them back.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace pstfdump
