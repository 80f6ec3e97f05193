// A Maildir to deliver messages into: DIR/tmp, DIR/new and DIR/cur. Each message is written
// under a name of its own in tmp and moved to new once whole, so that a reader that scans the
// Maildir at any moment sees whole messages only.
#pragma once

#include <memory>
#include <string>

#include "temporary_name.h"

namespace pstf::convert {

class Maildir {
 public:
  // Makes DIR (and the directories above it) and its tmp, new and cur where they are missing.
  // Null, with `error` set, when one cannot be made or opened, or is no directory: a symbolic
  // link in place of tmp, new or cur is refused rather than followed.
  static std::unique_ptr<Maildir> Open(const std::string& dir, std::string* error);
  ~Maildir();
  Maildir(const Maildir&) = delete;
  Maildir& operator=(const Maildir&) = delete;

  const std::string& path() const { return path_; }

 private:
  friend class MaildirDelivery;
  Maildir(std::string path, int tmp, int fresh) : path_(std::move(path)), tmp_(tmp), new_(fresh) {}

  std::string path_;
  int tmp_, new_;  // the directories a delivery writes in and moves to, open
};

// One message on its way into a Maildir.
class MaildirDelivery {
 public:
  // A new file in tmp, under a name no other delivery takes: the time, the process, a count of
  // this process's deliveries and the host, as Maildir names are made.
  explicit MaildirDelivery(const Maildir& box);
  ~MaildirDelivery();  // uncommitted (a document that failed): the file in tmp goes
  MaildirDelivery(const MaildirDelivery&) = delete;
  MaildirDelivery& operator=(const MaildirDelivery&) = delete;

  // Where to write; -1 when the file could not be made (error() says why).
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }
  // Where the message is, once committed: DIR/new/NAME.
  std::string path() const;

  // Closes the file and moves it to new. Returns the error, or empty.
  std::string Commit();

 private:
  const Maildir& box_;
  std::string name_;
  int fd_ = -1;
  bool inTmp_ = false;
  TemporaryName held_;  // the name in tmp, for a signal to remove until the message is in new
  std::string error_;
};

}  // namespace pstf::convert
