#include "mbox_writer.h"

namespace pstfdump {

namespace {

bool NeedsQuoting(std::string_view line) {
  const size_t marks = line.find_first_not_of('>');
  return marks != std::string_view::npos && line.substr(marks, 5) == "From ";
}

}  // namespace

void AppendMboxMessage(std::string& out, std::string_view sender, std::string_view date,
                       std::string_view message) {
  out += "From ";
  out += sender;
  out += ' ';
  out += date;
  out += '\n';
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find('\n', start);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = message.substr(start, end - start);
    if (NeedsQuoting(line)) out += '>';
    out += line;
    out += '\n';
    start = end + 1;
  }
  out += '\n';
}

}  // namespace pstfdump
