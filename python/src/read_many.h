// Reading documents: one on the caller's thread, or many on a pool of threads, with the filter
// running outside the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include "tq/host/filter.h"

namespace pstf {

// A Document for `source`. Needs the GIL; lets it go while the filter runs.
pybind11::object ReadOne(const tq::host::Filter& filter, pybind11::handle source);

// Documents for `sources` in their order, read by `jobs` threads. When sources fail, no new ones
// are started and the failure of the first in order is raised.
pybind11::list ReadMany(const tq::host::Filter& filter, pybind11::iterable sources, size_t jobs);

}  // namespace pstf
