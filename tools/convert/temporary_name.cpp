#include "temporary_name.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace pstf::convert {

namespace {

constexpr char kPrefix[] = ".pstfdump-";
constexpr size_t kRandomLetters = 12;
constexpr size_t kNameSize = sizeof kPrefix + kRandomLetters;
constexpr size_t kLongestName = 255;  // NAME_MAX

// More than the outputs that can be open at once (one per job, at most 1024 jobs) and the spill
// files being made meanwhile. A name made when every slot is taken still works; only a signal in
// the moment it exists could leave it.
constexpr size_t kSlots = 2048;

struct Slot {
  std::atomic<bool> taken{false};
  // The directory's descriptor plus one while `name` names a file in it, else 0: a table of
  // zeros from the start needs no initialising, so its pages stay untouched until used.
  std::atomic<int> dirPlusOne{0};
  char name[kLongestName + 1] = {};
};

constinit Slot gSlots[kSlots];

int TakeSlot() {
  for (size_t i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (gSlots[i].taken.compare_exchange_strong(expected, true)) return static_cast<int>(i);
  }
  return -1;
}

void RandomName(char (&name)[kNameSize]) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[kRandomLetters];
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Names need only differ, not be secret: O_EXCL refuses a name that exists.
    static std::atomic<unsigned> counter{0};
    const unsigned long long seed = static_cast<unsigned long long>(getpid()) * 1000003u ^
                                    static_cast<unsigned long long>(time(nullptr)) ^
                                    (static_cast<unsigned long long>(counter++) << 20);
    for (size_t i = 0; i < sizeof bytes; ++i)
      bytes[i] = static_cast<unsigned char>(seed >> (i * 5));
  }
  std::memcpy(name, kPrefix, sizeof kPrefix - 1);
  for (size_t i = 0; i < kRandomLetters; ++i) {
    name[sizeof kPrefix - 1 + i] = kLetters[bytes[i] % (sizeof kLetters - 1)];
  }
  name[kNameSize - 1] = '\0';
}

}  // namespace

template <typename Make>
int TemporaryName::Take(int dir, Make&& make) {
  static_assert(sizeof name_ == kLongestName + 1 && kNameSize <= sizeof name_);
  Remove();
  const int slot = TakeSlot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[kNameSize];
    RandomName(name);
    // The table names the file before it exists: a signal in between finds no file, which is
    // harmless, while a file made first could be left by one.
    if (slot >= 0) {
      std::memcpy(gSlots[slot].name, name, sizeof name);
      gSlots[slot].dirPlusOne.store(dir + 1, std::memory_order_release);
    }
    const int result = make(name);
    if (result >= 0) {
      std::memcpy(name_, name, sizeof name);
      dir_ = dir;
      slot_ = slot;
      return result;
    }
    const int error = errno;
    if (slot >= 0) gSlots[slot].dirPlusOne.store(0);
    errno = error;
    if (error != EEXIST) break;
  }
  const int error = errno;
  if (slot >= 0) gSlots[slot].taken.store(false);
  errno = error;
  return -1;
}

int TemporaryName::Create(int dir, mode_t mode) {
  return Take(dir, [&](const char* name) {
    return openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  });
}

bool TemporaryName::Link(int fd, int dir) {
  return Take(dir, [&](const char* name) { return LinkUnnamed(fd, dir, name); }) >= 0;
}

void TemporaryName::Hold(int dir, const char* name) {
  Remove();
  const size_t n = std::strlen(name);
  if (n > kLongestName) return;
  std::memcpy(name_, name, n + 1);
  dir_ = dir;
  slot_ = TakeSlot();
  if (slot_ >= 0) {
    std::memcpy(gSlots[slot_].name, name, n + 1);
    gSlots[slot_].dirPlusOne.store(dir + 1, std::memory_order_release);
  }
}

void TemporaryName::Remove() {
  if (dir_ < 0) return;
  unlinkat(dir_, name_, 0);
  Forget();
}

void TemporaryName::Forget() {
  if (slot_ >= 0) {
    gSlots[slot_].dirPlusOne.store(0);
    gSlots[slot_].taken.store(false);
  }
  dir_ = -1;
  name_[0] = '\0';
  slot_ = -1;
}

void RemoveTemporaryNames() {
  for (Slot& s : gSlots) {
    const int dir = s.dirPlusOne.exchange(0) - 1;
    if (dir >= 0) unlinkat(dir, s.name, 0);
  }
}

int LinkUnnamed(int fd, int dir, const char* name) {
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  return linkat(AT_FDCWD, path, dir, name, AT_SYMLINK_FOLLOW);
}

bool CanLinkUnnamed() {
  static const bool can = access("/proc/self/fd", X_OK) == 0;
  return can;
}

}  // namespace pstf::convert
