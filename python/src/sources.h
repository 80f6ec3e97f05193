// What pstf reads from: a path, bytes (anything with the buffer protocol) or a binary file object.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

#include "python_file.h"
#include "tq/host/host_file.h"

namespace pstf {

// An opened source. Made and destroyed with the GIL held; read without it.
class Source {
 public:
  // Raises TypeError for anything else, FileNotFoundError / OSError naming the path.
  static std::unique_ptr<Source> Open(pybind11::handle source);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  HostFile* file() { return adapter_->file(); }
  // The path as given (a str, surrogate escapes and all), the file object's name, or "<bytes>".
  const pybind11::object& name() const { return name_; }
  // Bytes in the source; -1 when a file object does not say.
  int64_t size() const { return adapter_->size(); }

  // After the read: raises what went wrong with the source during it (the file object's own
  // exception, or the errno of a failed read of a path); returns when nothing did. Needs the GIL.
  void RaiseIfFailed();

 private:
  Source() = default;
  std::unique_ptr<tq::host::FileAdapter> adapter_;
  pybind11::object name_;
  pybind11::object pathObject_;  // for the OSError's filename
  int fd_ = -1;
  Py_buffer buffer_{};
  bool hasBuffer_ = false;
  PythonFile* python_ = nullptr;  // adapter_, when it is one
};

}  // namespace pstf
