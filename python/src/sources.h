// What pstf reads from: a path, bytes (anything with the buffer protocol) or a binary file object,
// each made the host library's StreamFile.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>

#include "python_file.h"
#include "tq/host/stream_file.h"

namespace pstf {

// An opened source. Made and destroyed with the GIL held; read without it.
class Source {
 public:
  // Raises TypeError for anything else, FileNotFoundError / OSError naming the path.
  static std::unique_ptr<Source> Open(pybind11::handle source);
  // Whether Open would read `source` as a file object (not as a path, nor as bytes).
  static bool IsFileObject(pybind11::handle source);
  ~Source();
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  tq::host::StreamFile& stream() { return *stream_; }
  // Ends a read in progress at the filter's next Read (StreamFile::Cancel). Any thread.
  void Cancel() { stream_->Cancel(); }

  // The path as given (a str, surrogate escapes and all), the file object's name, "<fd N>" for
  // one named by its descriptor, "<TYPE>" for one without a name (e.g. "<BytesIO>"), or
  // "<bytes>".
  const pybind11::object& name() const { return name_; }

  // After the read: raises what went wrong with the source during it (the file object's own
  // exception, or the errno of a failed read of a path); returns when nothing did. Needs the GIL.
  void RaiseIfFailed();

 private:
  Source() = default;
  static int64_t PullBuffer(void* self, int64_t offset, uint8_t* buffer, size_t n);

  std::unique_ptr<tq::host::StreamFile> stream_;
  pybind11::object name_;
  pybind11::object pathObject_;  // for the OSError's filename; None for other sources
  Py_buffer buffer_{};
  bool hasBuffer_ = false;
  std::unique_ptr<PythonFile> python_;
};

}  // namespace pstf
