// Classes whose objects only the module makes (a read, an unpickling). pybind11 would let Python
// make one with __new__ alone, an object with no C++ state behind it that every accessor would
// read as if it had one; such classes are made final and their __new__ refuses.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace pstf {

// `cls` was made with py::is_final(). `madeBy` ends the TypeError's sentence: "made by pstf.read".
inline void RefuseNew(pybind11::handle cls, const std::string& madeBy) {
  namespace py = pybind11;
  const std::string message =
      py::str(cls.attr("__qualname__")).cast<std::string>() + " objects are " + madeBy;
  // The module makes its objects with the type's allocator, which this does not replace.
  cls.attr("__new__") = py::staticmethod(py::cpp_function(
      [message](py::args, py::kwargs) -> py::object { throw py::type_error(message); }));
}

// The same for a class whose objects pickle: its __new__ takes the one argument that
// __getnewargs__ gives, the object's state as a tuple, and makes the object from it. Pickles
// made with protocol 2 or later (every default since Python 3.0) call exactly that.
template <typename T, typename ToState, typename FromState>
void RefuseNewExceptFromState(pybind11::class_<T>& cls, const std::string& madeBy, ToState toState,
                              FromState fromState) {
  namespace py = pybind11;
  const std::string message =
      py::str(cls.attr("__qualname__")).cast<std::string>() + " objects are " + madeBy;
  py::handle type = cls;
  cls.attr("__new__") = py::staticmethod(
      py::cpp_function([message, type, fromState](py::handle of, py::args args) -> py::object {
        if (!of.is(type) || args.size() != 1 || !py::isinstance<py::tuple>(args[0])) {
          throw py::type_error(message);
        }
        try {
          return py::cast(fromState(args[0].cast<py::tuple>()));
        } catch (const py::cast_error&) {
          throw py::type_error(message + ": not the state of one");
        } catch (py::error_already_set& e) {
          if (!e.matches(PyExc_IndexError)) throw;
          throw py::type_error(message + ": not the state of one");
        }
      }));
  cls.def("__getnewargs__", [toState](const T& self) { return py::make_tuple(toState(self)); });
}

}  // namespace pstf
