/*
 * Writes messages to an mbox stream and quotes the lines that a reader could take for separators.
 * MboxQuoting carries an undecided line start from one Write to the next, so a message may be cut
 * at any byte. Finish must follow the last Write, or a held line start is lost.
 */
#include "mbox_writer.h"

#include <algorithm>

namespace pstf::convert {

namespace {

constexpr std::string_view kFrom = "From ";
constexpr size_t kBlock = 64 * 1024;

}  // namespace

void MboxQuoting::Release(std::string& made) {
  // A line of ">" alone may be long: it goes on in blocks.
  while (marks_ > 0) {
    // Starting from an empty `made`, 100000 marks go out as one block of 65536, and the other
    // 34464 stay in `made`.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(marks_, kBlock));
    made.append(n, '>');
    marks_ -= n;
    if (made.size() >= kBlock) {
      out_.Write(made);
      made.clear();
    }
  }
  made += held_;
  held_.clear();
}

void MboxQuoting::Write(std::string_view bytes) {
  std::string made;
  for (size_t i = 0; i < bytes.size();) {
    if (!lineStart_) {
      const size_t end = bytes.find('\n', i);
      if (end == std::string_view::npos) {
        made.append(bytes.substr(i));
        break;
      }
      made.append(bytes.substr(i, end + 1 - i));
      i = end + 1;
      lineStart_ = true;
      continue;
    }
    const char c = bytes[i++];
    if (held_.empty() && c == '>') {
      ++marks_;
      continue;
    }
    held_.push_back(c);
    if (held_ == kFrom) {
      // The extra mark goes ahead of the held ones: ">From x" has one mark held and comes out as
      // ">>From x".
      made.push_back('>');
      Release(made);
      lineStart_ = false;
    } else if (kFrom.substr(0, held_.size()) != held_) {
      Release(made);
      // The byte that breaks the match may itself be the line feed, as in an empty line; the next
      // byte then starts a line.
      lineStart_ = c == '\n';
    }
  }
  out_.Write(made);
}

void MboxQuoting::Finish() {
  std::string made;
  if (!lineStart_) {
    made.push_back('\n');
  } else if (marks_ > 0 || !held_.empty()) {
    Release(made);
    made.push_back('\n');
  }
  lineStart_ = true;
  out_.Write(made);
}

void BeginMboxMessage(Sink& out, std::string_view sender, std::string_view date) {
  std::string line = "From ";
  line += sender;
  line += ' ';
  line += date;
  line += '\n';
  out.Write(line);
}

void EndMboxMessage(Sink& out) { out.Write("\n"); }

void AppendMboxMessage(std::string& out, std::string_view sender, std::string_view date,
                       std::string_view message) {
  StringSink sink(out);
  BeginMboxMessage(sink, sender, date);
  MboxQuoting quoted(sink);
  quoted.Write(message);
  quoted.Finish();
  EndMboxMessage(sink);
}

}  // namespace pstf::convert
