#include "read_many.h"

#include <atomic>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "convert.h"
#include "document_read.h"
#include "sources.h"

namespace py = pybind11;

namespace pstf {

namespace {

// Reads an opened source; the GIL is let go for the filter and held again on return.
py::object ReadOpened(const tq::host::Filter& filter, std::unique_ptr<Source> source) {
  DocumentData data;
  {
    py::gil_scoped_release release;
    data = ReadDocumentData(filter, source->stream());
  }
  // The source's own failure first: it says more than the layer's one line.
  source->RaiseIfFailed();
  if (!data.ok) throw std::runtime_error(data.error);
  PyDocument doc;
  doc.data = std::move(data);
  doc.file = source->name();
  doc.fields = doc.paragraphs = doc.notes = py::none();
  return py::cast(std::move(doc));
}

// Each read of a file object goes on from where the last one left it: with one object given twice,
// the documents would depend on the order in which the threads ran.
void RefuseSharedFileObjects(const std::vector<py::object>& items) {
  std::unordered_map<PyObject*, size_t> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!Source::IsFileObject(items[i])) continue;
    auto [at, added] = seen.emplace(items[i].ptr(), i);
    if (!added) {
      throw py::value_error("sources " + std::to_string(at->second) + " and " + std::to_string(i) +
                            " are the same file object: each document needs a file object of "
                            "its own (or its bytes)");
    }
  }
}

}  // namespace

py::object ReadOne(const tq::host::Filter& filter, py::handle source) {
  return ReadOpened(filter, Source::Open(source));
}

py::list ReadMany(const tq::host::Filter& filter, py::iterable sources, size_t jobs) {
  std::vector<py::object> items;
  for (py::handle s : sources) items.push_back(py::reinterpret_borrow<py::object>(s));
  RefuseSharedFileObjects(items);
  std::vector<py::object> results(items.size());
  std::vector<std::optional<py::error_already_set>> errors(items.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};

  // Each worker opens, reads and wraps its own sources, so no more files are open at once than
  // there are workers; only the filter's run goes without the GIL.
  auto work = [&] {
    py::gil_scoped_acquire gil;
    for (;;) {
      const size_t i = next++;
      if (i >= items.size() || failed) return;
      try {
        results[i] = ReadOpened(filter, Source::Open(items[i]));
      } catch (py::error_already_set& e) {
        errors[i].emplace(std::move(e));
        failed = true;
      } catch (py::builtin_exception& e) {
        e.set_error();
        errors[i].emplace();
        failed = true;
      } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
        errors[i].emplace();
        failed = true;
      }
    }
  };
  const size_t threads = std::min(jobs, items.size());
  if (threads <= 1) {
    work();
  } else {
    std::vector<std::thread> pool;
    py::gil_scoped_release release;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    for (std::thread& t : pool) t.join();
  }
  for (auto& e : errors) {
    if (e) {
      e->restore();
      throw py::error_already_set();
    }
  }
  py::list out(items.size());
  for (size_t i = 0; i < items.size(); ++i) out[i] = std::move(results[i]);
  return out;
}

}  // namespace pstf
