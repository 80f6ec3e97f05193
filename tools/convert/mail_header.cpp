#include "mail_header.h"

#include <algorithm>
#include <cstdio>

namespace pstf::convert {

namespace {

// Lines are kept within the 78 characters the message format recommends, as far as a token that
// cannot be split allows.
constexpr size_t kFoldAt = 78;
// The longest a word of raw text may be: longer ones go into encoded words, which fold.
constexpr size_t kLongestRawWord = 72;
// "=?utf-8?q?" and "?=" around at most this much encoded text make 75 characters, the
// longest an encoded word may be.
constexpr size_t kEncodedPayload = 75 - 12;

}  // namespace

bool IsAtext(unsigned char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  for (const char* p = "!#$%&'*+-/=?^_`{|}~"; *p; ++p) {
    if (c == static_cast<unsigned char>(*p)) return true;
  }
  return false;
}

namespace {

// Characters that stand for themselves in an encoded word in any place, display names included.
bool QuotedPrintableSafe(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '!' ||
         c == '*' || c == '+' || c == '-' || c == '/';
}

size_t Utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

template <typename Bytes, typename Each>
void ForEachEncodedWord(Bytes&& byteAt, uint64_t size, size_t firstWordLength, Each&& each) {
  std::string payload;
  bool any = false;
  // Room for the first word's text: at least one character of any size, at most the usual.
  size_t room = std::clamp<size_t>(firstWordLength, 12 + 12, 75) - 12;
  for (uint64_t i = 0; i < size;) {
    const uint64_t n =
        std::min<uint64_t>(Utf8Length(static_cast<unsigned char>(byteAt(i))), size - i);
    char piece[13];  // four bytes of three characters and the NUL snprintf adds
    size_t pieceSize = 0;
    for (uint64_t k = 0; k < n; ++k) {
      const auto c = static_cast<unsigned char>(byteAt(i + k));
      if (c == ' ') {
        piece[pieceSize++] = '_';
      } else if (QuotedPrintableSafe(c)) {
        piece[pieceSize++] = static_cast<char>(c);
      } else {
        std::snprintf(piece + pieceSize, 4, "=%02X", c);
        pieceSize += 3;
      }
    }
    if (payload.size() + pieceSize > room && !payload.empty()) {
      each("=?utf-8?q?" + payload + "?=");
      any = true;
      payload.clear();
      room = kEncodedPayload;
    }
    payload.append(piece, pieceSize);
    i += n;
  }
  if (!payload.empty() || !any) each("=?utf-8?q?" + payload + "?=");
}

// Text that can be written as it stands: printable ASCII words between single spaces, nothing a
// reader would take for an encoded word, no word too long to fold around.
template <typename Bytes>
bool IsPlainText(Bytes&& byteAt, uint64_t size) {
  if (size == 0) return true;
  if (byteAt(0) == ' ' || byteAt(size - 1) == ' ') return false;
  size_t word = 0;
  int previous = -1;
  for (uint64_t i = 0; i < size; ++i) {
    const int c = byteAt(i);
    if (c == '?' && previous == '=') return false;
    previous = c;
    if (c == ' ') {
      if (byteAt(i - 1) == ' ') return false;
      word = 0;
      continue;
    }
    if (c < 0x21 || c > 0x7E) return false;
    if (++word > kLongestRawWord) return false;
  }
  return true;
}

bool IsPlainText(std::string_view text) {
  return IsPlainText([text](uint64_t i) { return static_cast<unsigned char>(text[i]); },
                     text.size());
}

std::vector<std::string> SplitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    const size_t space = text.find(' ', start);
    words.emplace_back(text.substr(start, space - start));
    if (space == std::string_view::npos) return words;
    start = space + 1;
  }
}

}  // namespace

std::vector<std::string> EncodedWords(std::string_view text, size_t firstWordLength) {
  std::vector<std::string> words;
  ForEachEncodedWord([text](uint64_t i) { return static_cast<unsigned char>(text[i]); },
                     text.size(), firstWordLength,
                     [&](std::string word) { words.push_back(std::move(word)); });
  return words;
}

std::string HeaderName(std::string_view name) {
  std::string out;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c > 0x20 && c < 0x7F && c != ':') out.push_back(ch);
  }
  return out;
}

void HeaderWriter::Begin(std::string_view name) {
  const std::string field = HeaderName(name) + ":";
  out_ += field;
  lineLength_ = field.size();
  valueStarted_ = false;
}

void HeaderWriter::Add(std::string_view token, bool spaceBefore) {
  // The first token after the name always stays on the name's line: a line of the name alone
  // would fold before any text.
  const size_t need = token.size() + (spaceBefore ? 1 : 0);
  if (spaceBefore && lineLength_ + need > kFoldAt && valueStarted_) {
    out_ += lineEnd_;
    lineLength_ = 0;
  }
  if (spaceBefore) {
    out_.push_back(' ');
    ++lineLength_;
  }
  out_ += token;
  lineLength_ += token.size();
  valueStarted_ = true;
  // A header as long as a field's text goes on in blocks.
  if (out_.size() >= 16 * 1024) Drain();
}

void HeaderWriter::End() {
  out_ += lineEnd_;
  Drain();
}

void HeaderWriter::Drain() {
  if (!drain_) return;
  drain_->Write(out_);
  out_.clear();
}

size_t HeaderWriter::RoomOnLine() const {
  return lineLength_ + 1 < kFoldAt ? kFoldAt - lineLength_ - 1 : 0;
}

void HeaderWriter::Unstructured(std::string_view name, std::string_view text) {
  SpoolReader reader(text);
  Unstructured(name, reader, 0, text.size());
}

void HeaderWriter::Unstructured(std::string_view name, SpoolReader& text, uint64_t pos,
                                uint64_t length) {
  Begin(name);
  const auto byteAt = [&](uint64_t i) { return text.At(pos + i); };
  if (length == 0) {
  } else if (IsPlainText(byteAt, length)) {
    // Single spaces between words of at most kLongestRawWord characters.
    std::string word;
    const uint64_t end = pos + length;
    for (std::string_view part; !(part = text.From(pos, end)).empty(); pos += part.size()) {
      for (const char c : part) {
        if (c != ' ') {
          word.push_back(c);
          continue;
        }
        Add(word, true);
        word.clear();
      }
    }
    Add(word, true);
  } else {
    ForEachEncodedWord(byteAt, length, RoomOnLine(),
                       [this](const std::string& word) { Add(word, true); });
  }
  End();
}

namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The text as one "b" encoded word.
std::string Base64Word(std::string_view text) {
  std::string word = "=?utf-8?b?";
  for (size_t i = 0; i < text.size(); i += 3) {
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(text[i])) << 16;
    if (i + 1 < text.size())
      group |= static_cast<uint32_t>(static_cast<unsigned char>(text[i + 1])) << 8;
    if (i + 2 < text.size()) group |= static_cast<unsigned char>(text[i + 2]);
    for (size_t k = 0; k < 4; ++k) {
      word.push_back(i + k <= text.size() ? kBase64[(group >> (18 - 6 * k)) & 0x3F] : '=');
    }
  }
  return word + "?=";
}

// The text as a single encoded word of at most `most` characters: "q", which keeps ASCII
// legible, else the denser "b"; empty when neither fits.
std::string OneEncodedWord(std::string_view text, size_t most) {
  const std::vector<std::string> q = EncodedWords(text, 75);
  if (q.size() == 1 && q[0].size() <= most) return q[0];
  std::string b = Base64Word(text);
  return b.size() <= most ? b : std::string();
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A printable ASCII word as an atom, or as a quoted string where it holds what an atom cannot.
std::string WordOfPhrase(std::string_view word) {
  bool atom = !word.empty();
  for (const char c : word) atom = atom && IsAtext(static_cast<unsigned char>(c));
  if (atom) return std::string(word);
  std::string quoted = "\"";
  for (const char c : word) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

}  // namespace

std::vector<std::string> PhraseTokens(std::string_view name, size_t firstWordLength) {
  const std::vector<std::string> words = SplitWords(name);
  bool atoms = IsPlainText(name);
  for (const std::string& w : words) {
    for (const char c : w) atoms = atoms && IsAtext(static_cast<unsigned char>(c));
  }
  if (atoms) return words;
  if (IsPlainText(name)) {
    std::string quoted = "\"";
    for (const char c : name) {
      if (c == '"' || c == '\\') quoted.push_back('\\');
      quoted.push_back(c);
    }
    return SplitWords(quoted + "\"");
  }
  // Readers part on the space between two encoded words of a name: the standard's drop it, and
  // Python's email keeps one. A name in one encoded word reads back alike in both, and so does
  // one whose encoded words stand between plain words at its own spaces.
  if (std::string word = OneEncodedWord(name, std::max<size_t>(firstWordLength, 24));
      !word.empty()) {
    return {word};
  }
  bool plainSpacing = !name.empty() && name.front() != ' ' && name.back() != ' ' &&
                      name.find("  ") == std::string_view::npos;
  for (const char c : name) plainSpacing = plainSpacing && static_cast<unsigned char>(c) >= 0x20;
  if (!plainSpacing) return EncodedWords(name, firstWordLength);
  std::vector<std::string> tokens;
  std::string run;  // words beyond ASCII (or holding "=?") not yet written
  const auto flush = [&] {
    if (run.empty()) return;
    const size_t most = tokens.empty() ? std::max<size_t>(firstWordLength, 24) : 75;
    if (std::string word = OneEncodedWord(run, most); !word.empty()) {
      tokens.push_back(std::move(word));
    } else {
      for (std::string& w : EncodedWords(run, tokens.empty() ? firstWordLength : 75)) {
        tokens.push_back(std::move(w));
      }
    }
    run.clear();
  };
  for (const std::string& w : words) {
    if (IsAscii(w) && IsPlainText(w)) {
      flush();
      tokens.push_back(WordOfPhrase(w));
    } else {
      run += (run.empty() ? "" : " ") + w;
    }
  }
  flush();
  return tokens;
}

void HeaderWriter::Addresses(std::string_view name, const std::vector<Mailbox>& boxes) {
  if (boxes.empty()) {
    Begin(name);
    End();
    return;
  }
  BeginAddresses(name);
  for (size_t b = 0; b < boxes.size(); ++b) AddMailbox(boxes[b], b + 1 == boxes.size());
}

void HeaderWriter::BeginAddresses(std::string_view name) {
  Begin(name);
  firstMailbox_ = true;
}

void HeaderWriter::AddMailbox(const Mailbox& box, bool last) {
  std::vector<std::string> tokens;
  const size_t firstWord = firstMailbox_ ? RoomOnLine() : 75;
  if (box.address.empty()) {
    // A name with no address is a group without members; the space keeps an encoded word
    // apart from the colon. A group needs a name: an empty one is an empty quoted string.
    tokens =
        box.name.empty() ? std::vector<std::string>{"\"\""} : PhraseTokens(box.name, firstWord);
    tokens.push_back(":;");
  } else if (!box.name.empty()) {
    tokens = PhraseTokens(box.name, firstWord);
    tokens.push_back("<" + box.address + ">");
  } else {
    tokens.push_back(box.address);
  }
  if (!last) tokens.back().push_back(',');
  for (const std::string& t : tokens) Add(t, true);
  firstMailbox_ = false;
  if (last) End();
}

void HeaderWriter::Token(std::string_view name, std::string_view value) {
  Begin(name);
  Add(value, true);
  End();
}

void HeaderWriter::Tokens(std::string_view name, const std::vector<std::string>& values) {
  Begin(name);
  for (const std::string& v : values) Add(v, true);
  End();
}

}  // namespace pstf::convert
