// The host's file object over a Python binary file: anything with read (or readinto), seek and
// tell. Offsets count from where the object stood when it was handed over, so a document embedded
// in a larger stream reads as if it were a file of its own.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>

#include "tq/host/host_file.h"

namespace pstf {

class PythonFile final : public tq::host::FileAdapter {
 public:
  // Takes the object's current position as offset 0. Needs the GIL; raises what tell() raises.
  explicit PythonFile(pybind11::object file);
  ~PythonFile() override;  // needs the GIL

  int64_t size() const override { return -1; }  // not known without reading to the end

  // The exception that a read, seek or tell of the object raised, if one did. The filter saw that
  // read fail, as it sees a host's Read fail, and took it for the end of input.
  bool failed() const { return error_.has_value(); }
  // Raises that exception in the caller. Needs the GIL.
  [[noreturn]] void RaiseFailure();

 private:
  // Called by the filter on whatever thread reads; takes the GIL for the object's own methods.
  bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) override;
  bool ReadLocked(uint8_t* buffer, uint32_t wanted, uint32_t* got);

  pybind11::object file_;
  pybind11::object readinto_;  // None when the object has only read
  pybind11::object read_;
  pybind11::object seek_;
  int64_t base_ = 0;      // the object's position that is offset 0
  int64_t objectAt_ = 0;  // where the object stands now, relative to base_
  std::optional<pybind11::error_already_set> error_;
};

}  // namespace pstf
