// pstfdump: shows what the filter makes of a file.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tq/host/filter.h"
#include "tq/host/host_file.h"
#include "tq/host/session.h"

namespace {

void PutUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pstfdump FILE...\n");
    return 2;
  }
  std::string error;
  auto filter = tq::host::Filter::Load(tq::host::Filter::DefaultPath(), &error);
  if (!filter) {
    std::fprintf(stderr, "pstfdump: %s\n", error.c_str());
    return 1;
  }
  int status = 0;
  for (int i = 1; i < argc; ++i) {
    const int fd = open(argv[i], O_RDONLY);
    if (fd < 0) {
      std::fprintf(stderr, "pstfdump: %s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    tq::host::FdFile file(fd);
    const tq::host::Document doc = tq::host::ReadDocument(*filter, file.file());
    close(fd);
    std::string out;
    for (const tq::host::OutputCall& c : doc.calls) {
      if (c.id == SO_CHAR) {
        const uint32_t u = static_cast<uint32_t>(c.args[0]);
        PutUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
      } else if (c.id == SO_BREAK && c.args[0] == BREAK_PARA) {
        out.push_back('\n');
      }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  return status;
}
