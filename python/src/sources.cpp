#include "sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "interpreter_gate.h"

namespace py = pybind11;

namespace pstf {

namespace {

// Takes the error as an argument because calls in between, such as close, may change errno. Python
// picks the subclass from it: ENOENT raises FileNotFoundError.
[[noreturn]] void RaiseErrno(int error, const py::object& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

bool IsPath(py::handle source) {
  return PyUnicode_Check(source.ptr()) || py::hasattr(source, "__fspath__");
}

bool HasFileMethods(py::handle source) {
  return py::hasattr(source, "read") && py::hasattr(source, "seek") && py::hasattr(source, "tell");
}

// What a file object is called: its name when it has one (a path, '<stdin>'), else what it is.
py::object FileObjectName(py::handle source) {
  CallingPython calling;  // a name may be a property, and run any code
  py::object name = py::getattr(source, "name", py::none());
  if (PyUnicode_Check(name.ptr())) return name;
  // open() of a bytes path keeps the bytes; as the os module decodes names.
  if (PyBytes_Check(name.ptr())) return py::module_::import("os").attr("fsdecode")(name);
  // A descriptor (a child's pipe, os.fdopen): the number alone says nothing of a path.
  if (PyLong_Check(name.ptr())) return py::str("<fd {}>").format(name);
  return py::str("<{}>").format(py::type::of(source).attr("__qualname__"));
}

}  // namespace

bool Source::IsFileObject(py::handle source) {
  return !IsPath(source) && !PyObject_CheckBuffer(source.ptr()) && HasFileMethods(source);
}

// The bytes of a Python object, read in place: its buffer stays exported (so a bytearray cannot
// be resized) until the Source lets it go.
int64_t Source::PullBuffer(void* context, int64_t offset, uint8_t* buffer, size_t n) {
  const Py_buffer& b = static_cast<Source*>(context)->buffer_;
  const int64_t size = static_cast<int64_t>(b.len);
  // With 10 bytes, a read of 4 at offset 8 gets 2, and one at offset 10 or beyond gets 0, the end
  // of input.
  const size_t available = offset >= size ? 0 : static_cast<size_t>(size - offset);
  const size_t count = available < n ? available : n;
  // An empty buffer may have a null address, which memcpy must not be given even for no bytes.
  if (count != 0) std::memcpy(buffer, static_cast<const uint8_t*>(b.buf) + offset, count);
  return static_cast<int64_t>(count);
}

std::unique_ptr<Source> Source::Open(py::handle source) {
  std::unique_ptr<Source> s(new Source);
  if (IsPath(source)) {
    py::module_ os = py::module_::import("os");
    s->pathObject_ = os.attr("fspath")(source);
    if (!PyUnicode_Check(s->pathObject_.ptr())) {
      throw py::type_error("a path must be str or os.PathLike of str; bytes are read as content");
    }
    // Encoded as the os module encodes names: a str holding surrogate escapes opens the file whose
    // name has those bytes.
    const std::string encoded = os.attr("fsencode")(s->pathObject_).cast<std::string>();
    s->name_ = s->pathObject_;
    int fd = -1;
    int error = 0;
    {
      // Opening a named pipe waits for its writer: other Python threads go on meanwhile.
      WithoutGil released;
      fd = open(encoded.c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st;
      error = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    }
    if (fd < 0) RaiseErrno(error, s->pathObject_);
    if (error != 0) {
      close(fd);
      RaiseErrno(error, s->pathObject_);
    }
    s->stream_ = tq::host::StreamFile::FromDescriptor(fd, true);
    return s;
  }
  if (PyObject_CheckBuffer(source.ptr())) {
    if (PyObject_GetBuffer(source.ptr(), &s->buffer_, PyBUF_CONTIG_RO) != 0) {
      throw py::error_already_set();
    }
    s->hasBuffer_ = true;
    s->name_ = py::str("<bytes>");
    s->stream_ = tq::host::StreamFile::FromPull(&Source::PullBuffer, s.get(),
                                                static_cast<int64_t>(s->buffer_.len));
    return s;
  }
  if (HasFileMethods(source)) {
    if (py::isinstance(source, py::module_::import("io").attr("TextIOBase"))) {
      throw py::type_error("the file is open in text mode: open it in binary mode ('rb')");
    }
    s->python_ = std::make_unique<PythonFile>(py::reinterpret_borrow<py::object>(source));
    s->stream_ = tq::host::StreamFile::FromPull(&PythonFile::Pull, s->python_.get(), -1,
                                                s->python_->seekable());
    s->name_ = FileObjectName(source);
    return s;
  }
  throw py::type_error(std::string("a source is a path, bytes or a binary file object with read, "
                                   "seek and tell, not ") +
                       Py_TYPE(source.ptr())->tp_name);
}

Source::~Source() {
  // The stream goes first, as it holds a pointer to python_ or to this object's buffer.
  stream_.reset();
  python_.reset();
  if (hasBuffer_) PyBuffer_Release(&buffer_);
}

void Source::RaiseIfFailed() {
  // RaiseFailure empties the stored exception, so it is raised only once. A buffer source passes
  // both tests and raises nothing.
  if (python_ && python_->failed()) python_->RaiseFailure();
  if (pathObject_ && stream_->readError() != 0) {
    RaiseErrno(stream_->readError(), pathObject_);
  }
}

}  // namespace pstf
