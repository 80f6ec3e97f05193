// Bytes from a Python binary file: anything with read (or readinto), seek and tell, read for the
// host library's StreamFile. Offsets count from where the object stood when it was handed over, so
// a document embedded in a larger stream reads as if it were a file of its own.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace pstf {

class PythonFile {
 public:
  // Takes the object's current position as offset 0. Needs the GIL; raises what tell() raises.
  // An object that is not seekable() is read straight on from where it stands. Raises ValueError
  // for an object that another PythonFile is reading.
  explicit PythonFile(pybind11::object file);
  ~PythonFile();  // needs the GIL
  PythonFile(const PythonFile&) = delete;
  PythonFile& operator=(const PythonFile&) = delete;

  // A StreamFile::Pull over a PythonFile, called on whatever thread the filter reads on: takes the
  // GIL for the object's own methods, through the interpreter's gate (interpreter_gate.h). An
  // exception there fails this read and every later one, as a failing host Read: the filter takes
  // it for the end of input. A read the gate does not let in (the interpreter exiting) fails
  // with ECANCELED.
  static int64_t Pull(void* self, int64_t offset, uint8_t* buffer, size_t n);

  // Whether the object raised, and that exception raised in the caller. Both need the GIL.
  bool failed() const { return error_.has_value(); }
  [[noreturn]] void RaiseFailure();
  bool seekable() const { return seekable_; }

 private:
  struct Request;
  static void ReadWithGil(void* request);
  void Open();
  size_t ReadLocked(int64_t offset, uint8_t* buffer, size_t n);

  pybind11::object file_;
  pybind11::object readinto_;  // None when the object has only read
  pybind11::object read_;
  pybind11::object seek_;
  pybind11::object room_;  // the bytearray readinto() fills, kept for the next read
  bool seekable_ = true;
  int64_t base_ = 0;      // the object's position that is offset 0
  int64_t objectAt_ = 0;  // where the object stands now, relative to base_
  std::optional<pybind11::error_already_set> error_;
};

}  // namespace pstf
