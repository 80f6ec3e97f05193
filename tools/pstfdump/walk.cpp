#include "walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "shown.h"

namespace pstfdump {

namespace {

using DirectoryId = std::pair<dev_t, ino_t>;

bool IsDocumentName(const std::string& name) {
  static constexpr char kExtension[] = ".pstf";
  constexpr size_t n = sizeof kExtension - 1;
  if (name.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kExtension[i]) return false;
  }
  return true;
}

// What an entry that is neither a directory nor a regular file is, for the line that names it.
const char* KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

struct Walker {
  const WalkOptions& options;
  std::vector<std::string>* names;
  std::vector<std::string>* passedOver;
  std::string* error;
  std::vector<DirectoryId> ancestors;  // from the top down to the directory being walked
  std::set<DirectoryId> walked;        // with followLinks: every directory walked so far

  void PassOver(const std::string& path, const std::string& why) {
    passedOver->push_back(ShownName(path) + ": " + why);
  }

  // One entry of a directory: walked, taken, named or passed over without a word.
  bool Entry(const std::string& path, const std::string& entry) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return true;  // gone since the directory was read
    const bool link = S_ISLNK(st.st_mode);
    if (link && options.followLinks && stat(path.c_str(), &st) != 0) {
      if (IsDocumentName(entry)) PassOver(path, "a symbolic link that leads nowhere, not read");
      return true;
    }
    if (link && !options.followLinks) {
      // A link to a directory would have led to more documents, one named .pstf would have been
      // read: both are said. Other links are passed over as find passes them over.
      struct stat target;
      const bool toDirectory = stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
      if (toDirectory || IsDocumentName(entry)) {
        PassOver(path, "a symbolic link, not followed (-L follows links)");
      }
      return true;
    }
    if (S_ISDIR(st.st_mode)) return Directory(path, {st.st_dev, st.st_ino});
    if (!IsDocumentName(entry)) return true;
    if (S_ISREG(st.st_mode)) {
      names->push_back(path);
    } else {
      PassOver(path, std::string(KindOf(st.st_mode)) + ", not read (-r reads regular files only)");
    }
    return true;
  }

  bool Directory(const std::string& directory, DirectoryId id) {
    if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
      *error = ShownName(directory) + ": symbolic link loop (leads back to a directory above it)";
      return false;
    }
    // Links that fan out reach one directory by many paths: it is walked by the first alone.
    if (!walked.insert(id).second) return true;
    // Below the top, a directory was seen as no link: one put in its place since is not followed.
    const bool noLink = !options.followLinks && !ancestors.empty();
    const int fd =
        open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noLink ? O_NOFOLLOW : 0));
    DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
    if (dir == nullptr) {
      *error = ShownName(directory) + ": cannot read directory: " + std::strerror(errno);
      if (fd >= 0) close(fd);
      return false;
    }
    std::vector<std::string> entries;
    while (const dirent* e = readdir(dir)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        entries.emplace_back(e->d_name);
      }
    }
    closedir(dir);
    std::sort(entries.begin(), entries.end());
    const std::string prefix = directory.back() == '/' ? directory : directory + "/";
    ancestors.push_back(id);
    for (const std::string& entry : entries) {
      if (!Entry(prefix + entry, entry)) return false;
    }
    ancestors.pop_back();
    return true;
  }
};

}  // namespace

bool FindDocuments(const std::string& directory, const WalkOptions& options,
                   std::vector<std::string>* names, std::vector<std::string>* passedOver,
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
  std::vector<std::string> found;
  Walker walker{options, &found, passedOver, error, {}, {}};
  if (!walker.Directory(directory, {st.st_dev, st.st_ino})) return false;
  std::sort(found.begin(), found.end());
  names->insert(names->end(), found.begin(), found.end());
  return true;
}

std::unique_ptr<tq::host::StreamFile> OpenFound(const std::string& path, const WalkOptions& options,
                                                std::string* error) {
  // Not blocking: a named pipe put where the file was must not hold the tool up.
  const int fd = open(path.c_str(),
                      O_RDONLY | O_CLOEXEC | O_NONBLOCK | (options.followLinks ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    *error = errno == ELOOP ? std::string("is now a symbolic link, not read")
                            : std::string("cannot open: ") + std::strerror(errno);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "is no longer a regular file, not read";
    close(fd);
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return tq::host::StreamFile::FromDescriptor(fd, true);
}

}  // namespace pstfdump
