// The module's threads and the interpreter's exit.
//
// Once the interpreter has begun to finalize, a thread other than the finalizing one that asks
// for the GIL is ended where it stands (the interpreter calls pthread_exit): an unwinding that
// cannot pass through the filter and the module's frames without a crash. So the module takes the
// GIL only through here, on a Python thread or on one of its own (the filter's threads, for a file
// object's read), and the interpreter's exit (an atexit hook, which runs before it finalizes)
// first stops every read in progress and waits for the threads that are inside Python with the
// module's frames beneath them, or on their way there. From then on no thread of the module takes
// the GIL: a file object's read fails instead, and a Python thread that would go back to Python
// (a daemon thread still inside pstf) waits for the end of the process, as it would in a blocking
// system call.
#pragma once

#include <Python.h>

namespace pstf {

// Registers the exit hook. Once, at import, with the GIL.
void InstallExitHook();

// The thread that runs the exit hook goes on to finalize the interpreter: it alone may still take
// the GIL and call into Python afterwards (it destroys what is left, iterators among it).

// The message of what cannot be done once the exit has begun.
inline constexpr const char* kExiting = "the interpreter is exiting";

// A read in progress, as the exit stops it.
class Stoppable {
 public:
  // Makes the read end soon: its reads fail, its waits end. Called on the exiting thread, or on
  // the read's own Python thread for Ctrl-C; must not block, nor need the GIL. May come twice.
  virtual void Stop() = 0;

 protected:
  ~Stoppable() = default;
};

// The span of a read's run of the filter, on whatever thread runs it: the exit stops the read and
// waits for the span to end. Once the exit has begun no run starts: started() is false.
class FilterRun {
 public:
  explicit FilterRun(Stoppable& read);  // any thread, without the GIL or with it
  ~FilterRun();
  FilterRun(const FilterRun&) = delete;
  FilterRun& operator=(const FilterRun&) = delete;
  bool started() const { return started_; }

 private:
  Stoppable& read_;
  bool started_;
};

// The GIL let go by a Python thread for the scope and taken back at its end; once the exit has
// begun the thread is not let back into Python and waits there for the end of the process. Any
// lock taken inside the scope must be let go inside it.
class WithoutGil {
 public:
  WithoutGil() : state_(PyEval_SaveThread()) {}
  ~WithoutGil();
  WithoutGil(const WithoutGil&) = delete;
  WithoutGil& operator=(const WithoutGil&) = delete;

 private:
  PyThreadState* state_;
};

// The GIL taken for the scope by a thread that does not hold it (the filter reads a file object,
// on the caller's thread or on one of the module's). Once the exit has begun it is not taken:
// held() is false and nothing of Python may be touched.
class WithGil {
 public:
  WithGil();
  ~WithGil();
  WithGil(const WithGil&) = delete;
  WithGil& operator=(const WithGil&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
  PyGILState_STATE state_{};
};

// A call, with the GIL, into Python code that may let the GIL go and take it again (a file
// object's method) while the module's frames are beneath it: the exit waits for it to return.
// Once the exit has begun it raises RuntimeError instead.
class CallingPython {
 public:
  CallingPython();
  ~CallingPython();
  CallingPython(const CallingPython&) = delete;
  CallingPython& operator=(const CallingPython&) = delete;
};

}  // namespace pstf
