/*
 * Gathers file names from a separated list or from a recursive walk of a directory, and appends
 * them to the caller's vector. The list reader appends as it reads, so names taken before a read
 * error remain there; the walk fills a vector of its own, which is handed over only once the whole
 * tree has been read.
 */
#include "file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = "--files-from " + ShownName(source) + ": read failed: " + std::strerror(errno);
      ok = false;
      break;
    }
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      // The name is kept across reads, so one split between two buffers comes out whole.
      if (buffer[i] != separator) {
        name.push_back(buffer[i]);
      } else if (!name.empty()) {
        names->push_back(std::move(name));
        // A moved-from string has no guaranteed content, so it is emptied before the next name.
        name.clear();
      }
    }
  }
  // The last name needs no separator after it.
  if (!name.empty()) names->push_back(std::move(name));
  if (!standardInput) close(fd);
  return ok;
}

namespace {

using DirectoryId = std::pair<dev_t, ino_t>;

bool EndsWith(const std::string& s, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// `ancestors` holds the directories from the top down to this one: a link back to any of them is
// a loop, while the same directory reached twice by different links is not.
bool Walk(const std::string& directory, std::vector<DirectoryId>& ancestors,
          std::vector<std::string>* names, std::string* error) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    *error = ShownName(directory) + ": cannot read directory: " + std::strerror(errno);
    return false;
  }
  // The names are taken and the directory closed before any descent, so a deep tree does not hold
  // one open directory per level.
  std::vector<std::string> entries;
  while (const dirent* e = readdir(dir)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
      entries.emplace_back(e->d_name);
    }
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end());
  const std::string prefix = EndsWith(directory, "/") ? directory : directory + "/";
  for (const std::string& entry : entries) {
    const std::string path = prefix + entry;
    // Because stat follows links, a linked directory is walked and a linked file is listed under
    // the link's own path.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;  // a dangling link: nothing to read
    if (S_ISDIR(st.st_mode)) {
      // Device and inode identify a directory whatever path led to it.
      const DirectoryId id{st.st_dev, st.st_ino};
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
        *error = ShownName(path) + ": symbolic link loop (leads back to a directory above it)";
        return false;
      }
      ancestors.push_back(id);
      const bool ok = Walk(path, ancestors, names, error);
      // Removed again so that siblings see only their own chain: links to one directory from both
      // top/a and top/b are accepted.
      ancestors.pop_back();
      if (!ok) return false;
    } else if (EndsWith(entry, ".pstf")) {
      names->push_back(path);
    }
  }
  return true;
}

}  // namespace

bool FindDocuments(const std::string& directory, std::vector<std::string>* names,
                   std::string* error) {
  struct stat st;
  if (stat(directory.c_str(), &st) != 0) {
    *error = ShownName(directory) + ": cannot open: " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    *error = ShownName(directory) + ": -r takes a directory";
    return false;
  }
  // The top directory counts as an ancestor, so a link back to it is a loop as well.
  std::vector<DirectoryId> ancestors{{st.st_dev, st.st_ino}};
  std::vector<std::string> found;
  if (!Walk(directory, ancestors, &found, error)) return false;
  // Sorting each directory is not enough: the walk gives a/x.pstf before a.pstf, but '.' sorts
  // before '/', so by path a.pstf comes first.
  std::sort(found.begin(), found.end());
  names->insert(names->end(), found.begin(), found.end());
  return true;
}

}  // namespace pstfdump
