// The filters the module has loaded, one per library path for the life of the process.
#pragma once

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tq/host/filter.h"

namespace pstf {

// A filter library that cannot be loaded or lacks an export; raised in Python as pstf.FilterError.
class FilterLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The filter that ships with the module: beside it, then where the build tree and an install put
// the libraries relative to it. The last candidate when none exists, so an error names it.
std::string DefaultFilterPath();

// The filter at `path` (empty: DefaultFilterPath()), loaded on first use and kept loaded: a
// document being read on another thread may be using it. Throws FilterLoadError.
const tq::host::Filter& LoadFilter(const std::string& path);

// The names of `filter`'s field types, in the order of its table.
std::vector<std::string> TypeNames(const tq::host::Filter& filter);

// The filter for a `filter=` argument as given: None for the one beside the module, or a path.
// With the GIL.
const tq::host::Filter& FilterFor(const pybind11::object& filter);

}  // namespace pstf
