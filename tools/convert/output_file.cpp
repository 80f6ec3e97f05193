#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace pstf::convert {

namespace {

std::string Reason(int error) { return std::strerror(error); }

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

// The process's file creation mask, read where setting it to read it back would race with other
// threads making files.
mode_t CreationMask() {
  static const mode_t mask = [] {
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
      char line[256];
      unsigned value = 0;
      bool found = false;
      while (!found && std::fgets(line, sizeof line, status)) {
        found = std::sscanf(line, "Umask: %o", &value) == 1;
      }
      std::fclose(status);
      if (found) return static_cast<mode_t>(value);
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

}  // namespace

std::string OutputPath(const std::string& name, const std::string& root, const std::string& dir,
                       std::string_view extension, std::string* error) {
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
  if (kept.size() > kInputExtension.size() &&
      kept.compare(kept.size() - kInputExtension.size(), kInputExtension.size(), kInputExtension) ==
          0 &&
      kept[kept.size() - kInputExtension.size() - 1] != '/') {
    kept.resize(kept.size() - kInputExtension.size());
  }
  std::string path = dir;
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path + kept + std::string(extension);
}

OutputPlan PlanOutputs(const std::vector<std::string>& names, const std::vector<std::string>& roots,
                       const std::string& dir, std::string_view extension) {
  OutputPlan plan;
  std::set<std::string> taken;
  for (size_t i = 0; i < names.size(); ++i) {
    std::string error;
    std::string path =
        OutputPath(names[i], i < roots.size() ? roots[i] : std::string(), dir, extension, &error);
    if (!path.empty() && !taken.insert(path).second) {
      error = path + " is the output of an earlier FILE";
      path.clear();
    }
    plan.paths.push_back(std::move(path));
    plan.errors.push_back(std::move(error));
  }
  return plan;
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {
  const size_t slash = path_.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : path_.substr(0, slash);
  error_ = MakeDirectories(parent);
  if (!error_.empty()) return;
  temporary_ = parent + "/.pstfdump-XXXXXX";
  fd_ = mkostemp(temporary_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    error_ = parent + ": " + Reason(errno);
    temporary_.clear();
    return;
  }
  // mkstemp makes the file for its owner alone; an output is made as any other new file is.
  fchmod(fd_, 0666 & ~CreationMask());
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) close(fd_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

std::string OutputFile::Commit(bool replace) {
  if (fd_ < 0) return error_;
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return path_ + ": " + Reason(errno);
  if (replace) {
    if (rename(temporary_.c_str(), path_.c_str()) != 0) return path_ + ": " + Reason(errno);
    temporary_.clear();
    return {};
  }
  // A link fails where the name is taken, with no moment in which another writer's file could be
  // replaced; the temporary name then goes with the destructor.
  if (link(temporary_.c_str(), path_.c_str()) != 0) {
    nameTaken_ = errno == EEXIST;
    return path_ + ": " + (nameTaken_ ? std::string("exists") : Reason(errno));
  }
  return {};
}

}  // namespace pstf::convert
