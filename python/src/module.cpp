// The _pstf extension: the filter, loaded through the host library, for Python.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <thread>

#include "convert.h"
#include "event_iterator.h"
#include "filter_cache.h"
#include "interpreter_gate.h"
#include "read_many.h"
#include "sources.h"

namespace py = pybind11;

namespace pstf {

namespace {

// Stops at the first NUL or at limit, so an array filled to its last byte without a terminator is
// not read past its end: with limit 4, "abcdef" gives "abcd".
std::string Bounded(const char* p, size_t limit) { return std::string(p, strnlen(p, limit)); }

py::dict FilterInfo(const py::object& which) {
  const tq::host::Filter& filter = FilterFor(which);
  const tq::host::FilterExports& f = filter.exports();
  py::dict info;
  // Decoded by os.fsdecode from the raw bytes, so on POSIX a path that is not valid in the file
  // system encoding still gives a str.
  info["path"] = py::module_::import("os").attr("fsdecode")(py::bytes(filter.path()));
  // `version` points at a NUL byte; the marker follows it.
  const char* at = *f.version;
  // A null pointer gives None. One leading NUL is skipped, text that starts at once is kept whole,
  // and at most 64 bytes are taken.
  info["version"] = at == nullptr ? py::object(py::none())
                                  : py::object(Utf8(Bounded(*at == '\0' ? at + 1 : at, 64)));
  // Any return but 1 gives None. The buffer starts zeroed, and size caps what is kept of its 32
  // bytes.
  auto text_item = [&](uint32_t item, size_t size) -> py::object {
    char answer[32] = {};
    if (f.VwGetInfo(answer, item) != 1) return py::none();
    return Utf8(Bounded(answer, size));
  };
  info["build_date"] = text_item(PSTF_INFO_BUILD_DATE, 12);
  info["build_time"] = text_item(PSTF_INFO_BUILD_TIME, 9);
  uint16_t formatId = 0;
  info["format_id"] = f.VwGetInfo(&formatId, PSTF_INFO_FORMAT_ID) == 1
                          ? py::object(py::int_(formatId))
                          : py::object(py::none());
  const PstfOverlayId& overlay = *f.VwPstfOverlayId;
  info["format_name"] = Utf8(Bounded(overlay.formatName, sizeof overlay.formatName));
  return info;
}

py::list FieldTypes(const py::object& which) {
  const PstfTypeTable& types = FilterFor(which).exports().PSTFInit->types;
  // A larger entryCount is cut to PSTF_TYPE_TABLE_SLOTS, so the loop does not follow the filter's
  // own count past the table.
  const size_t count = std::min<size_t>(types.entryCount, PSTF_TYPE_TABLE_SLOTS);
  py::list out;
  for (size_t i = 0; i < count; ++i) {
    const PstfTypeEntry& row = types.entries[i];
    out.append(
        py::make_tuple(Utf8(Bounded(row.name, sizeof row.name)), row.leadCode, row.markCode));
  }
  return out;
}

}  // namespace

}  // namespace pstf

PYBIND11_MODULE(_pstf, m) {
  using namespace pstf;
  m.doc() = "The xPST Fields File filter, read through its host library.";
  m.attr("__version__") = PSTF_VERSION;
  // Based on RuntimeError, so a caller that catches RuntimeError catches a filter that did not
  // load too.
  py::exception<FilterLoadError>& filterError =
      py::register_exception<FilterLoadError>(m, "FilterError", PyExc_RuntimeError);
  filterError.doc() = "The filter library could not be loaded, or lacks an export it must have.";

  BindDocument(m);
  InstallExitHook();

  // FilterFor runs before ReadOne is entered, so its failure is raised before the source is
  // opened.
  m.def(
      "read",
      [](py::handle source, py::object filter) { return ReadOne(FilterFor(filter), source); },
      py::arg("source"), py::kw_only(), py::arg("filter") = py::none(),
      "Reads one document from a path, bytes or a binary file object.");
  m.def(
      "read_many",
      [](py::iterable sources, py::object jobs, py::object filter) {
        // hardware_concurrency() may return 0 when the count is unknown, which becomes 1 in the
        // call below; an explicit jobs=0 raises ValueError instead. ReadMany starts no more
        // workers than there are sources: jobs=8 with 3 sources gives 3.
        size_t n = std::thread::hardware_concurrency();
        if (!jobs.is_none()) {
          const long j = jobs.cast<long>();
          if (j < 1) throw py::value_error("jobs must be at least 1");
          n = static_cast<size_t>(j);
        }
        return ReadMany(FilterFor(filter), sources, n == 0 ? 1 : n);
      },
      py::arg("sources"), py::kw_only(), py::arg("jobs") = py::none(),
      py::arg("filter") = py::none(),
      "Reads documents on `jobs` threads (default: one per processor); returns them in the order "
      "given.");
  BindEvents(m);
  m.def("field_types", &FieldTypes, py::kw_only(), py::arg("filter") = py::none(),
        "The filter's field types in table order: (name, leadCode, markCode).");
  m.def("filter_info", &FilterInfo, py::kw_only(), py::arg("filter") = py::none(),
        "The loaded filter's identity: path, version marker, build date and time, format.");
  m.def("default_filter_path", &DefaultFilterPath,
        "Where the filter is looked for when no filter= is given.");
}
