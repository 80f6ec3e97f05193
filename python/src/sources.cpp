#include "sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace py = pybind11;

namespace pstf {

namespace {

// Bytes that belong to a Python object, read in place: the object's buffer stays exported (so a
// bytearray cannot be resized) until the Source lets it go.
class BorrowedBytes final : public tq::host::FileAdapter {
 public:
  BorrowedBytes(const uint8_t* data, size_t size)
      : data_(data), size_(static_cast<int64_t>(size)) {}
  int64_t size() const override { return size_; }

 private:
  bool ReadAt(uint8_t* buffer, uint32_t wanted, uint32_t* got) override {
    const int64_t available = position_ >= size_ ? 0 : size_ - position_;
    const uint32_t n = available < wanted ? static_cast<uint32_t>(available) : wanted;
    if (n != 0) std::memcpy(buffer, data_ + position_, n);
    *got = n;
    return true;
  }
  const uint8_t* data_;
  int64_t size_;
};

[[noreturn]] void RaiseErrno(int error, const py::object& path) {
  errno = error;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path.ptr());
  throw py::error_already_set();
}

bool IsPath(py::handle source) {
  return PyUnicode_Check(source.ptr()) || py::hasattr(source, "__fspath__");
}

bool IsFileObject(py::handle source) {
  return py::hasattr(source, "read") && py::hasattr(source, "seek") && py::hasattr(source, "tell");
}

}  // namespace

std::unique_ptr<Source> Source::Open(py::handle source) {
  std::unique_ptr<Source> s(new Source);
  if (IsPath(source)) {
    // os.fsdecode/fsencode as the os module would: a str path holding surrogate escapes opens the
    // file whose name has those bytes.
    s->pathObject_ = py::module_::import("os").attr("fspath")(source);
    if (!PyUnicode_Check(s->pathObject_.ptr())) {
      throw py::type_error("a path must be str or os.PathLike of str; bytes are read as content");
    }
    const std::string encoded =
        py::module_::import("os").attr("fsencode")(s->pathObject_).cast<std::string>();
    s->name_ = s->pathObject_;
    s->fd_ = open(encoded.c_str(), O_RDONLY | O_CLOEXEC);
    if (s->fd_ < 0) RaiseErrno(errno, s->pathObject_);
    struct stat st;
    if (fstat(s->fd_, &st) != 0) RaiseErrno(errno, s->pathObject_);
    if (S_ISDIR(st.st_mode)) RaiseErrno(EISDIR, s->pathObject_);
    s->adapter_ = std::make_unique<tq::host::FdFile>(s->fd_);
    return s;
  }
  if (PyObject_CheckBuffer(source.ptr())) {
    if (PyObject_GetBuffer(source.ptr(), &s->buffer_, PyBUF_CONTIG_RO) != 0) {
      throw py::error_already_set();
    }
    s->hasBuffer_ = true;
    s->name_ = py::str("<bytes>");
    s->adapter_ = std::make_unique<BorrowedBytes>(static_cast<const uint8_t*>(s->buffer_.buf),
                                                  static_cast<size_t>(s->buffer_.len));
    return s;
  }
  if (IsFileObject(source)) {
    if (py::isinstance(source, py::module_::import("io").attr("TextIOBase"))) {
      throw py::type_error("the file is open in text mode: open it in binary mode ('rb')");
    }
    auto file = std::make_unique<PythonFile>(py::reinterpret_borrow<py::object>(source));
    s->python_ = file.get();
    s->adapter_ = std::move(file);
    py::object name = py::getattr(source, "name", py::none());
    s->name_ = PyUnicode_Check(name.ptr()) ? name : py::object(py::repr(source));
    return s;
  }
  throw py::type_error(std::string("a source is a path, bytes or a binary file object with read, "
                                   "seek and tell, not ") +
                       Py_TYPE(source.ptr())->tp_name);
}

Source::~Source() {
  adapter_.reset();
  if (fd_ >= 0) close(fd_);
  if (hasBuffer_) PyBuffer_Release(&buffer_);
}

void Source::RaiseIfFailed() {
  if (python_ != nullptr && python_->failed()) python_->RaiseFailure();
  if (fd_ >= 0) {
    const int error = static_cast<tq::host::FdFile*>(adapter_.get())->readError();
    if (error != 0) RaiseErrno(error, pathObject_);
  }
}

}  // namespace pstf
