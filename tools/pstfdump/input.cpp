/*
 * Opens a name and picks the file object by kind: a regular file stays behind its descriptor,
 * while other kinds, directories excepted, are read to their end into memory. The Input owns a
 * descriptor it opened, through moves and until destruction.
 */
#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pstfdump {

namespace {

// Reads everything from `fd`; false with errno set on a read error.
bool ReadAll(int fd, std::string* bytes) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

Input Input::Open(const std::string& name) {
  Input input;
  const bool standardInput = name == "-";
  const int fd = standardInput ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    input.error_ = Reason("cannot open", errno);
    return input;
  }
  // Recorded before the checks below, so that their early returns still close it; for standard
  // input fd_ stays -1 and nothing is closed.
  if (!standardInput) input.fd_ = fd;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    input.error_ = Reason("cannot stat", errno);
    return input;
  }
  if (S_ISDIR(st.st_mode)) {
    input.error_ = "is a directory";
    return input;
  }
  if (S_ISREG(st.st_mode)) {
    auto file = std::make_unique<tq::host::FdFile>(fd);
    // The typed pointer is taken before ownership moves to file_, as ReadFailure needs FdFile's
    // readError.
    input.fdFile_ = file.get();
    input.file_ = std::move(file);
    return input;
  }
  std::string bytes;
  if (!ReadAll(fd, &bytes)) {
    input.error_ = Reason("read failed", errno);
    return input;
  }
  input.file_ = std::make_unique<tq::host::MemoryFile>(std::move(bytes));
  return input;
}

Input::Input(Input&& other) noexcept
    : file_(std::move(other.file_)),
      fdFile_(other.fdFile_),
      fd_(other.fd_),
      error_(std::move(other.error_)) {
  other.fdFile_ = nullptr;
  // Otherwise the moved-from object's destructor would close the descriptor still in use here.
  other.fd_ = -1;
}

Input::~Input() {
  // The file object goes before the descriptor it reads through.
  file_.reset();
  if (fd_ >= 0) close(fd_);
}

std::string Input::ReadFailure() const {
  if (fdFile_ == nullptr || fdFile_->readError() == 0) return {};
  return Reason("read failed", fdFile_->readError());
}

}  // namespace pstfdump
