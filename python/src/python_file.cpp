#include "python_file.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "interpreter_gate.h"

namespace py = pybind11;

namespace pstf {

namespace {

// The file objects being read now. Two reads of one object would each move it under the other,
// and both documents would come out wrong; the second is refused. Used with the GIL held.
std::unordered_set<PyObject*>& InUse() {
  static auto* objects = new std::unordered_set<PyObject*>;  // never freed: it outlives any read
  return *objects;
}

}  // namespace

PythonFile::PythonFile(py::object file) : file_(std::move(file)) {
  if (!InUse().insert(file_.ptr()).second) {
    throw py::value_error("the file object is already being read by another pstf read: " +
                          py::repr(file_).cast<std::string>());
  }
  try {
    Open();
  } catch (...) {
    InUse().erase(file_.ptr());
    throw;
  }
}

void PythonFile::Open() {
  CallingPython calling;
  read_ = file_.attr("read");
  seek_ = file_.attr("seek");
  readinto_ = py::none();
  if (py::hasattr(file_, "readinto")) readinto_ = file_.attr("readinto");
  // A pipe's file object (standard input, a child's output) says so, and its tell() would raise.
  if (py::hasattr(file_, "seekable")) seekable_ = file_.attr("seekable")().cast<bool>();
  if (seekable_) base_ = file_.attr("tell")().cast<int64_t>();
}

PythonFile::~PythonFile() { InUse().erase(file_.ptr()); }

void PythonFile::RaiseFailure() {
  error_->restore();
  error_.reset();
  throw py::error_already_set();
}

// One read of the object, as the filter's thread asks for it.
struct PythonFile::Request {
  PythonFile* self;
  int64_t offset;
  uint8_t* buffer;
  size_t n;
  int64_t result = -1;
  int error = ECANCELED;  // the errno of a failed read
};

int64_t PythonFile::Pull(void* context, int64_t offset, uint8_t* buffer, size_t n) {
  auto* self = static_cast<PythonFile*>(context);
  Request r{self, offset, buffer, n};
  {
    WithGil gil;
    if (gil.held()) ReadWithGil(&r);
  }
  if (r.result < 0) errno = r.error;
  return r.result;
}

void PythonFile::ReadWithGil(void* request) {
  Request& r = *static_cast<Request*>(request);
  PythonFile* self = r.self;
  r.error = EIO;
  // After the first exception the object is not asked again: the caller gets that one.
  if (self->error_) return;
  // Nothing may unwind through the filter: every failure is kept for the caller.
  try {
    r.result = static_cast<int64_t>(self->ReadLocked(r.offset, r.buffer, r.n));
    return;
  } catch (py::error_already_set& e) {
    self->error_.emplace(std::move(e));
  } catch (py::builtin_exception& e) {
    e.set_error();
    self->error_.emplace();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
    self->error_.emplace();
  }
}

size_t PythonFile::ReadLocked(int64_t offset, uint8_t* buffer, size_t want) {
  if (objectAt_ != offset) {
    if (!seekable_) {
      errno = ESPIPE;
      PyErr_SetFromErrno(PyExc_OSError);
      throw py::error_already_set();
    }
    seek_(base_ + offset, 0);
    objectAt_ = offset;
  }
  size_t n = 0;
  if (!readinto_.is_none()) {
    // The object is handed a buffer of Python's own, never a view of the host's memory: it may
    // keep a slice of it, which no release() reaches. The buffer is used again only when nobody
    // kept a reference to it.
    if (!room_ || Py_REFCNT(room_.ptr()) != 1 ||
        PyByteArray_GET_SIZE(room_.ptr()) != static_cast<Py_ssize_t>(want)) {
      room_ = py::reinterpret_steal<py::object>(
          PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(want)));
      if (!room_) throw py::error_already_set();
      std::memset(PyByteArray_AS_STRING(room_.ptr()), 0, want);
    }
    py::object answer = readinto_(room_);
    if (answer.is_none())
      throw py::type_error("readinto() returned None: the file is not blocking");
    const Py_ssize_t count = answer.cast<Py_ssize_t>();
    // The object may have resized the buffer: only what it still holds can be taken.
    if (count < 0 || static_cast<size_t>(count) > want ||
        count > PyByteArray_GET_SIZE(room_.ptr())) {
      throw py::value_error("readinto() reported more bytes than it was given room for");
    }
    n = static_cast<size_t>(count);
    std::memcpy(buffer, PyByteArray_AS_STRING(room_.ptr()), n);
  } else {
    py::object chunk = read_(want);
    if (!PyBytes_Check(chunk.ptr())) {
      throw py::type_error(std::string("read() returned ") + Py_TYPE(chunk.ptr())->tp_name +
                           ", not bytes: open the file in binary mode");
    }
    n = static_cast<size_t>(PyBytes_GET_SIZE(chunk.ptr()));
    if (n > want) throw py::value_error("read() returned more bytes than were asked for");
    std::memcpy(buffer, PyBytes_AS_STRING(chunk.ptr()), n);
  }
  objectAt_ += static_cast<int64_t>(n);
  return n;
}

}  // namespace pstf
