// One output file per input document in an output directory, written whole or not at all, and
// always beneath that directory: no symbolic link below it is followed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "temporary_name.h"

namespace pstf::convert {

// Where the output for the input `name` goes below the output directory: the input's name with
// `.pstf` (in any case) replaced by (or, for another name, followed by) the extension; "-" is
// "stdin". With `root` (the directory a walk found the input under), the input's path below it
// is kept; otherwise the last component alone. Empty, with `error` set, when the path below the
// root cannot be kept safely (it would climb out of the directory).
std::string OutputPath(const std::string& name, const std::string& root, std::string_view extension,
                       std::string* error);

// Where each input's output goes, decided for all inputs in the order given before any is read,
// so that which of two inputs with the same output is refused does not depend on timing.
struct OutputPlan {
  std::string dir;                  // the output directory, as given
  std::vector<std::string> paths;   // per input: its output's path below `dir`; empty if refused
  std::vector<std::string> errors;  // per input: why it was refused, or empty

  // The output's path as a message shows it: `dir` and the path below it.
  std::string Shown(size_t i) const;
};

// `roots[i]` is the directory a walk found input i under, or empty.
OutputPlan PlanOutputs(const std::vector<std::string>& names, const std::vector<std::string>& roots,
                       const std::string& dir, std::string_view extension);

// The output directory, opened once: outputs are made relative to it. Its own path is the
// user's, so a link in it is followed; it and the directories above it are made where missing.
class OutputDirectory {
 public:
  explicit OutputDirectory(std::string path);
  ~OutputDirectory();
  OutputDirectory(const OutputDirectory&) = delete;
  OutputDirectory& operator=(const OutputDirectory&) = delete;

  int fd() const { return fd_; }  // -1 when it could not be had
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  std::string error_;
};

// An output being written: a file with no name (or, where the file system cannot make one, a
// hidden name of its own) in the directory of `below` until Commit, so that the output's name
// appears only with the whole output behind it. The directories on the way are reached one at a
// time without following a link (one there is refused) and made where missing. Destroyed
// uncommitted (a document that failed, a write that failed, a signal), it leaves nothing behind.
class OutputFile {
 public:
  OutputFile(const OutputDirectory& dir, const std::string& below);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where to write; -1 when the file could not be made (error() says why).
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

  // Closes the file and gives it its name. An existing file of that name (or a link) is kept,
  // and an error returned, unless `replace`, which replaces it (a link itself, not what it points
  // to). Returns the error, or empty.
  std::string Commit(bool replace);
  // After a Commit that failed: whether it was for a name already there, which `replace` would
  // have replaced.
  bool nameTaken() const { return nameTaken_; }

 private:
  std::string Fail(const std::string& what, int error);

  std::string shown_;  // the output's path, for messages
  std::string name_;   // its last component
  int parent_ = -1;    // the directory it goes in
  int fd_ = -1;
  bool unnamed_ = false;     // made with O_TMPFILE: linked into place at Commit
  TemporaryName temporary_;  // otherwise the name it has until then
  std::string error_;
  bool nameTaken_ = false;
};

}  // namespace pstf::convert
