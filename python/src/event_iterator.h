// pstf.events: the Events iterator over an EventStream, each call as Python sees it.
#pragma once

#include <pybind11/pybind11.h>

namespace pstf {

// Binds the Events class and pstf.events.
void BindEvents(pybind11::module_& m);

}  // namespace pstf
