// UTF-8 out of the filter's 16-bit characters, and out of arbitrary bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pstfdump {

// Appends a code point (at most U+10FFFF, no surrogate) to `out` as UTF-8.
void AppendUtf8(std::string& out, uint32_t codePoint);

// Turns a run of 16-bit characters into code points as UTF-16 is read: a high surrogate directly
// followed by a low one is one code point from U+10000 up; any other surrogate is U+FFFD. A run
// ends at every output call other than a character, so a pair split by a break or a field mark is
// two U+FFFD.
class Utf16Decoder {
 public:
  // Takes the next unit; calls `emit(codePoint)` for every code point completed by it.
  template <typename Emit>
  void Put(uint16_t unit, Emit&& emit) {
    if (pendingHigh_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        const uint32_t cp = 0x10000 + ((pendingHigh_ - 0xD800u) << 10) + (unit - 0xDC00u);
        pendingHigh_ = 0;
        emit(cp);
        return;
      }
      pendingHigh_ = 0;
      emit(kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pendingHigh_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      emit(kReplacement);
    } else {
      emit(unit);
    }
  }
  // Ends the run: a high surrogate still waiting becomes U+FFFD.
  template <typename Emit>
  void End(Emit&& emit) {
    if (pendingHigh_ != 0) {
      pendingHigh_ = 0;
      emit(kReplacement);
    }
  }

  static constexpr uint32_t kReplacement = 0xFFFD;

 private:
  uint16_t pendingHigh_ = 0;
};

// `bytes` as valid UTF-8: each byte that begins no well-formed sequence becomes U+FFFD.
std::string SanitizeUtf8(std::string_view bytes);

// `bytes` for a line of its own on a terminal: valid UTF-8 as above, and each control character
// (U+0000 to U+001F, U+007F to U+009F) written \xHH, so that a file name holding a line end or a
// terminal escape can neither split the line nor act on the terminal.
std::string PrintableLine(std::string_view bytes);

}  // namespace pstfdump
