#include "maildir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pstf::convert {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// Makes `dir` (for its owner alone, as mail is kept) and the directories above it that are
// missing (as any other directory is made).
bool MakeDirectories(const std::string& dir, std::string* error, mode_t mode = 0700) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = dir + ": " + Reason(ENOTDIR);
    return false;
  }
  const size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash > 0 &&
      !MakeDirectories(dir.substr(0, slash), error, 0777)) {
    return false;
  }
  if (mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    *error = dir + ": " + Reason(errno);
    return false;
  }
  return true;
}

// One of the three directories below the Maildir, made where missing; never a link followed.
int OpenPart(int top, const std::string& dir, const char* part, std::string* error) {
  if (mkdirat(top, part, 0700) != 0 && errno != EEXIST) {
    *error = dir + "/" + part + ": " + Reason(errno);
    return -1;
  }
  const int fd = openat(top, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    struct stat st;
    const bool link = fstatat(top, part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    *error = dir + "/" + part + ": " +
             (link ? std::string("a symbolic link, not a directory of the Maildir") : Reason(why));
  }
  return fd;
}

// The host's name as a Maildir name may hold it: "/" and ":" (the start of a message's flags)
// written as octal escapes.
std::string HostPart() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::strcpy(host, "localhost");
  std::string out;
  for (const char* p = host; *p; ++p) {
    if (*p == '/') {
      out += "\\057";
    } else if (*p == ':') {
      out += "\\072";
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

// This process's deliveries, counted across its threads.
std::atomic<uint64_t> deliveries{0};

std::string UniqueName() {
  static const std::string host = HostPart();
  struct timeval now;
  gettimeofday(&now, nullptr);
  return std::to_string(now.tv_sec) + ".M" + std::to_string(now.tv_usec) + "P" +
         std::to_string(getpid()) + "Q" + std::to_string(++deliveries) + "." + host;
}

}  // namespace

std::unique_ptr<Maildir> Maildir::Open(const std::string& dir, std::string* error) {
  if (!MakeDirectories(dir, error)) return nullptr;
  const int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) {
    *error = dir + ": " + Reason(errno);
    return nullptr;
  }
  int parts[3];
  const char* names[3] = {"tmp", "new", "cur"};
  int made = 0;
  for (; made < 3; ++made) {
    parts[made] = OpenPart(top, dir, names[made], error);
    if (parts[made] < 0) break;
  }
  close(top);
  if (made < 3) {
    for (int i = 0; i < made; ++i) close(parts[i]);
    return nullptr;
  }
  // cur is where readers move what they have seen; a delivery never writes there.
  close(parts[2]);
  return std::unique_ptr<Maildir>(new Maildir(dir, parts[0], parts[1]));
}

Maildir::~Maildir() {
  close(tmp_);
  close(new_);
}

MaildirDelivery::MaildirDelivery(const Maildir& box) : box_(box) {
  // A name is new unless another process made it in the same microsecond with the same number:
  // a few tries settle that.
  for (int attempt = 0; attempt < 8 && fd_ < 0; ++attempt) {
    name_ = UniqueName();
    fd_ = openat(box_.tmp_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                 0600);
    if (fd_ < 0 && errno != EEXIST) break;
  }
  if (fd_ < 0) {
    error_ = box_.path() + "/tmp/" + name_ + ": " + Reason(errno);
    return;
  }
  inTmp_ = true;
  held_.Hold(box_.tmp_, name_.c_str());
}

MaildirDelivery::~MaildirDelivery() {
  if (fd_ >= 0) close(fd_);
  if (inTmp_) held_.Remove();
}

std::string MaildirDelivery::path() const { return box_.path() + "/new/" + name_; }

std::string MaildirDelivery::Commit() {
  if (fd_ < 0) return error_;
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) return box_.path() + "/tmp/" + name_ + ": " + Reason(errno);
  // A link never replaces a message already there; the name in tmp goes once it is in new.
  if (linkat(box_.tmp_, name_.c_str(), box_.new_, name_.c_str(), 0) != 0)
    return path() + ": " + Reason(errno);
  held_.Remove();
  inTmp_ = false;
  return {};
}

}  // namespace pstf::convert
