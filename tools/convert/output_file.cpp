#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

namespace pstf::convert {

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string Join(const std::string& dir, const std::string& below) {
  if (below.empty()) return dir;
  if (dir.empty() || dir.back() == '/') return dir + below;
  return dir + "/" + below;
}

bool EndsWithIgnoringCase(const std::string& s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// Makes `dir` and the directories above it that are missing.
std::string MakeDirectories(const std::string& dir) {
  if (dir.empty()) return {};
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode) ? std::string() : dir + ": " + Reason(ENOTDIR);
  }
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    if (std::string e = MakeDirectories(dir.substr(0, slash)); !e.empty()) return e;
  }
  if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) return dir + ": " + Reason(errno);
  return {};
}

// The directory `dirs` (components joined by '/', none empty, "." or "..", as OutputPath makes
// them) below the open directory `top`, reached one component at a time with O_NOFOLLOW and made
// where missing. A component that is a symbolic link is refused: planted in the output directory,
// it would send outputs anywhere. A descriptor of its own, or -1 with `error` set.
int OpenBeneath(const OutputDirectory& top, const std::string& dirs, std::string* error) {
  int at = fcntl(top.fd(), F_DUPFD_CLOEXEC, 0);
  if (at < 0) {
    *error = top.path() + ": " + Reason(errno);
    return -1;
  }
  size_t start = 0;
  while (start < dirs.size()) {
    size_t end = dirs.find('/', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string part = dirs.substr(start, end - start);
    const std::string shown = Join(top.path(), dirs.substr(0, end));
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int next = openat(at, part.c_str(), kFlags);
    if (next < 0 && errno == ENOENT) {
      if (mkdirat(at, part.c_str(), 0777) == 0 || errno == EEXIST)
        next = openat(at, part.c_str(), kFlags);
    }
    if (next < 0) {
      const int failed = errno;
      struct stat st;
      const bool link =
          fstatat(at, part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      *error = shown + (link ? ": is a symbolic link (outputs are not written through links)"
                             : ": " + Reason(failed));
      close(at);
      return -1;
    }
    close(at);
    at = next;
    start = end + 1;
  }
  return at;
}

}  // namespace

std::string OutputPath(const std::string& name, const std::string& root, std::string_view extension,
                       std::string* error) {
  std::string below;
  if (name == "-") {
    below = "stdin";
  } else if (!root.empty() && name.size() > root.size() &&
             name.compare(0, root.size(), root) == 0 &&
             (root.back() == '/' || name[root.size()] == '/')) {
    below = name.substr(root.size());
  } else {
    const size_t slash = name.find_last_of('/');
    below = slash == std::string::npos ? name : name.substr(slash + 1);
  }
  // Components that are empty or "." are dropped; ".." would lead out of DIR.
  std::string kept;
  size_t start = 0;
  while (start <= below.size()) {
    size_t end = below.find('/', start);
    if (end == std::string::npos) end = below.size();
    const std::string part = below.substr(start, end - start);
    if (part == "..") {
      *error = "its path climbs out of the output directory";
      return {};
    }
    if (!part.empty() && part != ".") kept += (kept.empty() ? "" : "/") + part;
    start = end + 1;
  }
  if (kept.empty()) {
    *error = "it names no file to write";
    return {};
  }
  constexpr std::string_view kInputExtension = ".pstf";
  if (kept.size() > kInputExtension.size() && EndsWithIgnoringCase(kept, kInputExtension) &&
      kept[kept.size() - kInputExtension.size() - 1] != '/') {
    kept.resize(kept.size() - kInputExtension.size());
  }
  return kept + std::string(extension);
}

std::string OutputPlan::Shown(size_t i) const { return Join(dir, paths[i]); }

OutputPlan PlanOutputs(const std::vector<std::string>& names, const std::vector<std::string>& roots,
                       const std::string& dir, std::string_view extension) {
  OutputPlan plan;
  plan.dir = dir;
  std::set<std::string> taken;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string error;
    std::string path =
        OutputPath(names[i], i < roots.size() ? roots[i] : std::string(), extension, &error);
    if (!path.empty() && !taken.insert(path).second) {
      error = Join(dir, path) + " is the output of an earlier FILE";
      path.clear();
    }
    plan.paths.push_back(std::move(path));
    plan.errors.push_back(std::move(error));
  }
  return plan;
}

OutputDirectory::OutputDirectory(std::string path) : path_(std::move(path)) {
  error_ = MakeDirectories(path_);
  if (!error_.empty()) return;
  fd_ = open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) error_ = path_ + ": " + Reason(errno);
}

OutputDirectory::~OutputDirectory() {
  if (fd_ >= 0) close(fd_);
}

OutputFile::OutputFile(const OutputDirectory& dir, const std::string& below)
    : shown_(Join(dir.path(), below)) {
  if (dir.fd() < 0) {
    error_ = dir.error();
    return;
  }
  const size_t slash = below.find_last_of('/');
  const std::string dirs = slash == std::string::npos ? std::string() : below.substr(0, slash);
  name_ = slash == std::string::npos ? below : below.substr(slash + 1);
  parent_ = OpenBeneath(dir, dirs, &error_);
  if (parent_ < 0) return;
  const std::string parentShown = Join(dir.path(), dirs);
  // A file with no name cannot be left behind by anything, a signal or a crash included.
  if (CanLinkUnnamed()) {
    fd_ = openat(parent_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      unnamed_ = true;
      return;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      error_ = parentShown + ": " + Reason(errno);
      return;
    }
  }
  fd_ = temporary_.Create(parent_, 0666);
  if (fd_ < 0) error_ = parentShown + ": " + Reason(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  temporary_.Remove();
  if (parent_ >= 0) close(parent_);
}

std::string OutputFile::Fail(const std::string& what, int error) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  return what + ": " + Reason(error);
}

std::string OutputFile::Commit(bool replace) {
  if (fd_ < 0) return error_;
  if (!unnamed_) {
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) return shown_ + ": " + Reason(errno);
    if (replace) {
      if (renameat(parent_, temporary_.name(), parent_, name_.c_str()) != 0) {
        return shown_ + ": " + Reason(errno);
      }
      temporary_.Forget();
      return {};
    }
    // A link fails where the name is taken, with no moment in which another writer's file could
    // be replaced; the temporary name then goes with the destructor.
    if (linkat(parent_, temporary_.name(), parent_, name_.c_str(), 0) != 0) {
      nameTaken_ = errno == EEXIST;
      return shown_ + ": " + (nameTaken_ ? std::string("exists") : Reason(errno));
    }
    temporary_.Remove();
    return {};
  }
  if (replace) {
    // The file gets a hidden name for the moment of the rename, which replaces what is there in
    // one step; the table of temporary names lets a signal in that moment remove it.
    TemporaryName placed;
    if (!placed.Link(fd_, parent_)) return Fail(shown_, errno);
    if (renameat(parent_, placed.name(), parent_, name_.c_str()) != 0) return Fail(shown_, errno);
    placed.Forget();
  } else if (LinkUnnamed(fd_, parent_, name_.c_str()) != 0) {
    nameTaken_ = errno == EEXIST;
    if (nameTaken_) {
      Fail(shown_, errno);
      return shown_ + ": exists";
    }
    return Fail(shown_, errno);
  }
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) {
    // What the name was given may not all be there: it is not left under the name.
    const int failed = errno;
    unlinkat(parent_, name_.c_str(), 0);
    return shown_ + ": " + Reason(failed);
  }
  return {};
}

}  // namespace pstf::convert
