/*
 * Reads a list of file names from a descriptor in blocks and cuts it at a separator byte, carrying
 * an unfinished name over from one block to the next.
 */
#include "file_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "shown.h"

namespace pstfdump {

bool ReadFileList(const std::string& source, bool nulSeparated, std::vector<std::string>* names,
                  std::string* error) {
  const bool standardInput = source == "-";
  const int fd = standardInput ? STDIN_FILENO : open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "--files-from " + ShownName(source) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  const char separator = nulSeparated ? '\0' : '\n';
  std::string name;
  char buffer[1 << 14];
  bool ok = true;
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // A signal that interrupts the read is no failure; the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "--files-from " + ShownName(source) + ": read failed: " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != separator) {
        name.push_back(buffer[i]);
      } else if (!name.empty()) {
        names->push_back(std::move(name));
        // The moved-from string has an unspecified value until it is cleared.
        name.clear();
      }
    }
  }
  // The last name may lack its separator. It is appended after a failed read too, so `names` can
  // have grown although the result is false.
  if (!name.empty()) names->push_back(std::move(name));
  if (!standardInput) close(fd);
  return ok;
}

}  // namespace pstfdump
