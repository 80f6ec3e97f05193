// Names that temporary files have only while their bytes are made: one beside an output on a file
// system that cannot make unnamed files, and one for the moment between linking an output and
// renaming it over the file it replaces. A signal that ends the process must not leave them, so
// they are kept in a table that a signal handler can read: plain slots, changed through atomics.
#pragma once

#include <sys/types.h>

namespace pstf::convert {

class TemporaryName {
 public:
  TemporaryName() = default;
  ~TemporaryName() { Remove(); }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  // Makes a new file under a name of its own (".pstfdump-" and random letters) in the directory
  // `dir`, a descriptor that must stay open while the name is held. The file's descriptor, or -1
  // with errno set.
  int Create(int dir, mode_t mode);
  // Gives the file open as `fd` (an unnamed one) a name of its own in `dir`. False with errno
  // set.
  bool Link(int fd, int dir);
  // Holds `name` (at most 255 bytes), a file the caller has just made in `dir` under a name of
  // its choosing (a Maildir's), until Remove or Forget.
  void Hold(int dir, const char* name);

  bool held() const { return dir_ >= 0; }
  const char* name() const { return name_; }
  // Removes the name, if one is held.
  void Remove();
  // The name is no longer a temporary one (it was renamed into place): only forgets it.
  void Forget();

 private:
  // Tries names until one is new; `make(name)` returns >= 0 on success, or -1 with errno set.
  template <typename Make>
  int Take(int dir, Make&& make);

  int dir_ = -1;         // the directory of the name held, or -1
  char name_[256] = {};  // the name held
  int slot_ = -1;        // its copy in the table, or -1 when the table was full
};

// Removes every name still held. Safe in a signal handler: it calls nothing but unlinkat.
void RemoveTemporaryNames();

// The file open as `fd` linked into `dir` as `name`, for a file made without a name (O_TMPFILE):
// linkat through /proc/self/fd. -1 with errno set, as linkat returns.
int LinkUnnamed(int fd, int dir, const char* name);
// Whether files can be made without a name in `dir` and linked into place later: the file system
// must allow O_TMPFILE, and the process must see /proc/self/fd.
bool CanLinkUnnamed();

}  // namespace pstf::convert
