#include "event_iterator.h"

#include <memory>
#include <mutex>

#include "event_stream.h"
#include "filter_cache.h"
#include "interpreter_gate.h"
#include "sealed_class.h"

namespace py = pybind11;

namespace pstf {

namespace {

// Python objects for the routine names, made once: an iterator over a large document hands out
// millions of events.
struct EventNames {
  py::object names[SO_ROUTINE_ID_MAX + 1];
};

const py::object& Name(uint16_t id) {
  static auto* names = new EventNames;  // never freed: it outlives any iterator
  py::object& name = names->names[id <= SO_ROUTINE_ID_MAX ? id : 0];
  if (!name) name = py::str(tq::host::OutputName(id));
  return name;
}

py::object CallTuple(const tq::host::OutputCall& call) {
  // The filter calls only the nine; an id beyond them would come with all three arguments.
  const tq::host::OutputRoutine* routine = tq::host::FindOutputRoutine(call.id);
  const size_t n = routine != nullptr ? routine->argCount : 3;
  py::tuple args(n);
  for (size_t i = 0; i < n; ++i) {
    // SO_FIELDBEGIN's third is the value in the markCode cell; a null address has none.
    if (call.id == SO_FIELDBEGIN && i == 2 && call.args[2] == INT64_MIN) {
      args[i] = py::none();
    } else {
      args[i] = py::int_(call.args[i]);
    }
  }
  return py::make_tuple(Name(call.id), std::move(args));
}

// The 16-bit values as a str: a paired surrogate is one character, a lone one stays itself, so
// that the str encoded as UTF-16 with surrogatepass gives the values back.
py::object RunString(std::u16string_view run) {
  int order = -1;  // little-endian, as the values lie in memory
  PyObject* s =
      PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(run.data()),
                            static_cast<Py_ssize_t>(run.size() * 2), "surrogatepass", &order);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

class EventIterator {
 public:
  EventIterator(const tq::host::Filter& filter, std::unique_ptr<Source> source, bool runs)
      : stream_(std::make_unique<EventStream>(filter, std::move(source), runs)) {}

  // Threads that share the iterator take turns: each event goes to exactly one of them.
  py::object Next() {
    std::unique_lock<std::mutex> turn = Turn();
    if (!stream_) throw py::stop_iteration();
    std::optional<Event> event;
    try {
      event = stream_->Next();
    } catch (...) {
      stream_.reset();
      throw;
    }
    if (!event) {
      stream_.reset();
      throw py::stop_iteration();
    }
    return event->call != nullptr ? CallTuple(*event->call) : RunString(event->run);
  }

  void Close() {
    std::unique_lock<std::mutex> turn = Turn();
    stream_.reset();
  }

 private:
  // The turn is waited for without the GIL: its holder may be waiting for the GIL itself.
  std::unique_lock<std::mutex> Turn() {
    std::unique_lock<std::mutex> turn(turn_, std::try_to_lock);
    if (!turn.owns_lock()) {
      WithoutGil released;
      turn.lock();
    }
    return turn;
  }

  std::mutex turn_;
  std::unique_ptr<EventStream> stream_;
};

}  // namespace

void BindEvents(py::module_& m) {
  py::class_<EventIterator> events(m, "Events", py::is_final(),
                                   "The output calls of one document, as they are made.");
  events.def("__iter__", [](py::object self) { return self; })
      .def("__next__", &EventIterator::Next)
      .def("close", &EventIterator::Close, "Stops reading; the iterator is exhausted after it.")
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](EventIterator& it, py::args) { it.Close(); });
  RefuseNew(events, "made by pstf.events");

  m.def(
      "events",
      [](py::handle source, bool runs, py::object filter) {
        const tq::host::Filter& f = FilterFor(filter);
        return std::make_unique<EventIterator>(f, Source::Open(source), runs);
      },
      py::arg("source"), py::kw_only(), py::arg("runs") = false, py::arg("filter") = py::none(),
      "Iterates over the filter's output calls on one document, in constant memory: each a tuple "
      "(routine, args); with runs=True each run of SO_CHAR calls comes as one str instead.");
}

}  // namespace pstf
