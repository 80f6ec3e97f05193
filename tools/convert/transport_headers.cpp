#include "transport_headers.h"

#include <algorithm>

#include "mail_address.h"

namespace pstf::convert {

namespace {

struct LineName {
  const char* name;  // compared ignoring case, as field names are
  ThreadLine line;
};

constexpr LineName kLines[] = {{"message-id", ThreadLine::MessageId},
                               {"in-reply-to", ThreadLine::InReplyTo},
                               {"references", ThreadLine::References}};

// Longer names are none of the three, and their letters need not be kept.
constexpr size_t kLongestName = 11;
// What of the block's start a note quotes, and a little more, so that the note says it goes on.
constexpr size_t kStartKept = 64;

const char* HeaderOf(ThreadLine line) {
  switch (line) {
    case ThreadLine::MessageId: return "Message-ID";
    case ThreadLine::InReplyTo: return "In-Reply-To";
    case ThreadLine::References: return "References";
    case ThreadLine::Block: break;
  }
  return "";
}

bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// A character of a field name: printable ASCII but the colon.
bool IsNameChar(char c) { return c > 0x20 && c < 0x7F && c != ':'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<ThreadLine> LineNamed(std::string_view name) {
  for (const LineName& l : kLines) {
    const std::string_view wanted = l.name;
    if (name.size() == wanted.size() && std::equal(name.begin(), name.end(), wanted.begin(),
                                                   [](char a, char b) { return Lower(a) == b; })) {
      return l.line;
    }
  }
  return std::nullopt;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value read as the message format's list of ids: ids in angle brackets, with comments, quoted
// strings and the words older mail writes among them ("In message <...> you wrote") passed over.
struct IdList {
  std::vector<std::string> ids;     // in the form <left@right>
  std::vector<std::string> badIds;  // in angle brackets (or after a "<" that does not close), not
  bool words = false;               // text other than ids and comments
  std::string unclosed;             // from a comment or quotes that do not close to the end
};

// Where what opens at `i` (a comment, which nests, or a quoted string) closes; npos when it does
// not. A backslash quotes the character after it in both.
size_t Closing(std::string_view v, size_t i) {
  const char open = v[i];
  int depth = 0;
  for (size_t j = i; j < v.size(); ++j) {
    if (v[j] == '\\') {
      ++j;
    } else if (open == '"') {
      if (j > i && v[j] == '"') return j;
    } else if (v[j] == '(') {
      ++depth;
    } else if (v[j] == ')' && --depth == 0) {
      return j;
    }
  }
  return std::string_view::npos;
}

IdList ReadIds(std::string_view v) {
  IdList list;
  size_t i = 0;
  while (i < v.size()) {
    const char c = v[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '(' || c == '"') {
      const size_t close = Closing(v, i);
      if (close == std::string_view::npos) {
        list.unclosed = std::string(v.substr(i));
        return list;
      }
      if (c == '"') list.words = true;
      i = close + 1;
    } else if (c == '<') {
      const size_t close = v.find('>', i);
      const std::string id(v.substr(i, close == std::string_view::npos ? close : close - i + 1));
      (IsMessageId(id) ? list.ids : list.badIds).push_back(id);
      if (close == std::string_view::npos) return list;
      i = close + 1;
    } else {
      list.words = true;
      while (i < v.size() && !IsBlank(v[i]) && v[i] != '(' && v[i] != '"' && v[i] != '<') ++i;
    }
  }
  return list;
}

}  // namespace

void TransportHeaderReader::Feed(std::string_view text) {
  if (start_.size() < kStartKept) {
    start_ += text.substr(0, kStartKept - start_.size());
  }
  for (size_t i = 0; i < text.size();) {
    if (state_ != State::Value && state_ != State::Skip) {
      Take(text[i++]);
      continue;
    }
    // The rest of a line taken or passed over goes in one step: most of a block is such lines.
    size_t end = i;
    while (end < text.size() && !IsLineEnd(text[end])) ++end;
    const std::string_view run = text.substr(i, end - i);
    if (blank_ && run.find_first_not_of(" \t") != std::string_view::npos) blank_ = false;
    if (state_ == State::Value) value_ += run;
    i = end;
    if (i < text.size()) Take(text[i++]);
  }
}

void TransportHeaderReader::Take(char c) {
  if (IsLineEnd(c)) {
    if (state_ == State::Name || state_ == State::BeforeColon) NoHeader();
    state_ = State::LineStart;
    return;
  }
  if (!IsBlank(c)) blank_ = false;
  switch (state_) {
    case State::LineStart:
      if (IsBlank(c)) {
        // A folded line: it goes on with the line before, taken or passed over.
        if (line_) value_.push_back(c);
        state_ = line_ ? State::Value : State::Skip;
        return;
      }
      name_.clear();
      nameTooLong_ = false;
      pending_.clear();
      state_ = State::Name;
      [[fallthrough]];
    case State::Name:
      if (c == ':' && !name_.empty()) {
        NameEnded();
        return;
      }
      if (line_) pending_.push_back(c);
      if (IsNameChar(c)) {
        if (name_.size() < kLongestName) {
          name_.push_back(c);
        } else {
          nameTooLong_ = true;
        }
      } else if (IsBlank(c)) {
        // The older form lets blanks stand between a field's name and its colon.
        state_ = State::BeforeColon;
      } else {
        NoHeader();
      }
      return;
    case State::BeforeColon:
      if (c == ':') {
        NameEnded();
        return;
      }
      if (line_) pending_.push_back(c);
      if (!IsBlank(c)) NoHeader();
      return;
    case State::Value: value_.push_back(c); return;
    case State::Skip: return;
  }
}

// The line begun is no header. The document gives a tab as nothing, so a line folded with a tab
// comes without it: after a header, such a line is read as folded into it, a space in place of
// its tab. Before any header it is passed over.
void TransportHeaderReader::NoHeader() {
  if (!line_) {
    state_ = State::Skip;
    return;
  }
  value_.push_back(' ');
  value_ += pending_;
  pending_.clear();
  state_ = State::Value;
}

void TransportHeaderReader::NameEnded() {
  LineEnded();
  pending_.clear();
  anyHeader_ = true;
  state_ = State::Skip;
  const std::optional<ThreadLine> line =
      nameTooLong_ ? std::nullopt : LineNamed(std::string_view(name_));
  if (!line) return;
  bool& seen = seen_[static_cast<int>(*line)];
  if (seen) {
    ids_.notes.push_back(
        {*line, {}, std::string("a second ") + HeaderOf(*line) + " line: passed over"});
    return;
  }
  seen = true;
  line_ = line;
  value_.clear();
  state_ = State::Value;
}

// The logical line being read is whole: its value, unfolded, is read for its ids.
void TransportHeaderReader::LineEnded() {
  if (!line_) return;
  const ThreadLine line = *line_;
  line_.reset();
  const std::string header = HeaderOf(line);
  const std::string_view value = Trimmed(value_);
  IdList list = ReadIds(value);
  if (line == ThreadLine::MessageId) {
    if (list.ids.size() == 1 && list.badIds.empty() && !list.words && list.unclosed.empty()) {
      ids_.messageId = std::move(list.ids.front());
    } else {
      ids_.notes.push_back({line, std::string(value),
                            "in Message-ID is not one id in the form <left@right>: no Message-ID"});
    }
    return;
  }
  if (list.ids.empty()) {
    ids_.notes.push_back({line, std::string(value),
                          "in " + header + " holds no id in the form <left@right>: no " + header});
    return;
  }
  for (std::string& bad : list.badIds) {
    ids_.notes.push_back(
        {line, std::move(bad), "in " + header + " is not in the form <left@right>: left out"});
  }
  if (!list.unclosed.empty()) {
    ids_.notes.push_back(
        {line, std::move(list.unclosed),
         "in " + header + " opens a comment or quotes that do not close: read no further"});
  }
  (line == ThreadLine::InReplyTo ? ids_.inReplyTo : ids_.references) = std::move(list.ids);
}

ThreadIds TransportHeaderReader::End() {
  LineEnded();
  if (!anyHeader_ && !blank_) {
    ids_.notes.push_back({ThreadLine::Block, start_,
                          "holds no header lines: no Message-ID, In-Reply-To or References "
                          "from it"});
  }
  return std::move(ids_);
}

ThreadIds ReadTransportHeaders(std::string_view block) {
  TransportHeaderReader reader;
  reader.Feed(block);
  return reader.End();
}

ThreadIds ReadTransportHeaders(SpoolReader& text, uint64_t pos, uint64_t length) {
  TransportHeaderReader reader;
  const uint64_t end = pos + length;
  for (std::string_view part; !(part = text.From(pos, end)).empty(); pos += part.size()) {
    reader.Feed(part);
  }
  return reader.End();
}

void AddThreadNotes(const ThreadIds& ids, const std::vector<ThreadLine>& about, int64_t at,
                    ConversionNotes& notes) {
  for (const ThreadNote& n : ids.notes) {
    if (std::find(about.begin(), about.end(), n.line) != about.end()) {
      notes.Add(at, kTransportHeadersType, n.quoted, n.why);
    }
  }
}

std::string JoinIds(const std::vector<std::string>& ids) {
  std::string out;
  for (const std::string& id : ids) {
    if (!out.empty()) out.push_back(' ');
    out += id;
  }
  return out;
}

}  // namespace pstf::convert
