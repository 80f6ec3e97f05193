/*
 * Builds the message of a KeyError for a failed lookup by field type. The name is checked against
 * the filter's type table: a known type keeps the plain sentence, an unknown one gets suggestions
 * from Closest, which asks Python's difflib. Names are quoted through Python's repr, so odd
 * characters show escaped.
 */
#include "field_lookup.h"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <vector>

#include "filter_cache.h"

namespace py = pybind11;

namespace pstf {

namespace {

// Changes ASCII letters only, whatever the locale; the bytes of a UTF-8 character pass through.
std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// The type names a mistyped `name` most likely meant: the same name in capitals, then those
// difflib finds close.
std::vector<std::string> Closest(const std::string& name, const std::vector<std::string>& types) {
  std::vector<std::string> out;
  const std::string upper = Upper(name);
  if (std::find(types.begin(), types.end(), upper) != types.end()) out.push_back(upper);
  py::object close = py::module_::import("difflib").attr("get_close_matches")(upper, types, 3);
  for (const std::string& t : close.cast<std::vector<std::string>>()) {
    // The exact capital match is usually among difflib's three as well, so it is skipped here; the
    // list holds four names at most.
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  }
  return out;
}

std::string Quoted(const std::string& s) { return py::repr(py::str(s)).cast<std::string>(); }

}  // namespace

void RaiseNoField(const std::string& name, const tq::host::Filter* filter) {
  std::string message = "no " + name + " field in this document";
  try {
    const std::vector<std::string> types = TypeNames(filter != nullptr ? *filter : LoadFilter(""));
    if (std::find(types.begin(), types.end(), name) == types.end()) {
      message = Quoted(name) + " is not a field type";
      const std::vector<std::string> closest = Closest(name, types);
      for (size_t i = 0; i < closest.size(); ++i) {
        // Three names read "; did you mean 'A', 'B' or 'C'?", two "'A' or 'B'?", one just "'A'?".
        message += (i == 0                    ? "; did you mean "
                    : i + 1 == closest.size() ? " or "
                                              : ", ") +
                   Quoted(closest[i]);
      }
      message += closest.empty() ? " (pstf.field_types() lists them)" : "?";
    }
  } catch (const FilterLoadError&) {
    // No table to tell a typo from an absent type: the plain sentence stands.
  }
  throw py::key_error(message);
}

}  // namespace pstf
