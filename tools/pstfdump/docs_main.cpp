// pstfdump_docs: writes the parts of the manual page, the bash completion and the README that come
// from the tool's tables, or checks that the committed ones are what it would write.
//
//   pstfdump_docs check SOURCE_DIR   exit 1, naming each part that differs, when one does
//   pstfdump_docs write SOURCE_DIR   rewrites those parts in place
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "option_docs.h"

namespace {

bool Read(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}

// Where the part lies in `text`: [*from, *to). False when its markers are missing.
bool Locate(const std::string& text, const pstfdump::GeneratedPart& part, size_t* from,
            size_t* to) {
  if (part.begin == nullptr) {
    *from = 0;
    *to = text.size();
    return true;
  }
  const std::string begin = std::string(part.begin) + "\n";
  const std::string end = std::string(part.end) + "\n";
  const size_t b = text.find(begin);
  if (b == std::string::npos || (b > 0 && text[b - 1] != '\n')) return false;
  const size_t e = text.find(end, b + begin.size());
  if (e == std::string::npos || text[e - 1] != '\n') return false;
  *from = b + begin.size();
  *to = e;
  return true;
}

// The first line where `a` and `b` differ, as "line N", for the message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t line = 1;
  for (size_t i = 0; i < a.size() && i < b.size() && a[i] == b[i]; ++i) line += a[i] == '\n';
  return "line " + std::to_string(line) + " of the part";
}

}  // namespace

int main(int argc, char** argv) {
  const bool write = argc == 3 && std::strcmp(argv[1], "write") == 0;
  if (argc != 3 || (!write && std::strcmp(argv[1], "check") != 0)) {
    std::fputs("Usage: pstfdump_docs check|write SOURCE_DIR\n", stderr);
    return 2;
  }
  const std::string root = std::string(argv[2]) + "/";
  struct File {
    std::string text;  // as parts are written into it
    bool read = false, changed = false;
  };
  std::map<std::string, File> files;
  int status = 0;
  for (const pstfdump::GeneratedPart& part : pstfdump::GeneratedParts()) {
    File& file = files[part.path];
    std::string& text = file.text;
    if (!file.read && !(file.read = Read(root + part.path, &text))) {
      std::fprintf(stderr, "pstfdump_docs: %s: cannot read\n", part.path);
      return 1;
    }
    size_t from = 0, to = 0;
    if (!Locate(text, part, &from, &to)) {
      std::fprintf(stderr, "pstfdump_docs: %s: no lines \"%s\" and \"%s\" around the part\n",
                   part.path, part.begin, part.end);
      return 1;
    }
    const std::string made = part.make();
    const std::string committed = text.substr(from, to - from);
    if (committed == made) continue;
    if (write) {
      text.replace(from, to - from, made);
      file.changed = true;
      continue;
    }
    std::fprintf(stderr,
                 "pstfdump_docs: %s: differs from the option table at %s (pstfdump_docs write "
                 "SOURCE_DIR rewrites it)\n",
                 part.path, FirstDifference(committed, made).c_str());
    status = 1;
  }
  if (write) {
    for (const auto& [path, file] : files) {
      if (!file.changed) continue;
      std::ofstream out(root + path, std::ios::binary);
      out << file.text;
      if (!out.flush()) {
        std::fprintf(stderr, "pstfdump_docs: %s: cannot write\n", path.c_str());
        status = 1;
      }
    }
  }
  return status;
}
