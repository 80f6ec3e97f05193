// One output file per input document in an output directory, written whole or not at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pstf::convert {

// Where the output for the input `name` goes under `dir`: the input's name with `.pstf`
// replaced by (or, for another name, followed by) the extension; "-" is "stdin". With `root`
// (the directory a walk found the input under), the input's path below it is kept; otherwise the
// last component alone. Empty, with `error` set, when the path below the root cannot be kept
// safely (it would climb out of `dir`).
std::string OutputPath(const std::string& name, const std::string& root, const std::string& dir,
                       std::string_view extension, std::string* error);

// Where each input's output goes, decided for all inputs in the order given before any is read,
// so that which of two inputs with the same output is refused does not depend on timing.
struct OutputPlan {
  std::vector<std::string> paths;   // per input; empty when refused
  std::vector<std::string> errors;  // per input: why it was refused, or empty
};

// `roots[i]` is the directory a walk found input i under, or empty.
OutputPlan PlanOutputs(const std::vector<std::string>& names, const std::vector<std::string>& roots,
                       const std::string& dir, std::string_view extension);

// An output being written: under a temporary name in the directory of `path` until Commit, so
// that the name appears only with the whole output behind it. Directories on the way are made.
// Destroyed uncommitted (a document that failed, a write that failed), it leaves nothing behind.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Where to write; -1 when the temporary file could not be made (error() says why).
  int fd() const { return fd_; }
  const std::string& error() const { return error_; }

  // Closes the file and gives it its name. An existing file of that name is kept, and an error
  // returned, unless `replace`. Returns the error, or empty.
  std::string Commit(bool replace);
  // After a Commit that failed: whether it was for a file of that name already there, which
  // `replace` would have replaced.
  bool nameTaken() const { return nameTaken_; }

 private:
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  std::string error_;
  bool nameTaken_ = false;
};

}  // namespace pstf::convert
