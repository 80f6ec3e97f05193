#include "interpreter_gate.h"

#include <pybind11/pybind11.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace pstf {

namespace {

// How long the exit waits for reads to stop and calls into Python to return. A read stops within
// one read of its file, so only a file object whose read blocks (a pipe that nobody writes) holds
// the exit this long; it is then left to the end of the process.
constexpr auto kExitWait = std::chrono::seconds(2);

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool exiting = false;
  std::thread::id exitingThread;  // the one that goes on to finalize, and may take the GIL
  size_t inPython = 0;            // threads inside Python, or waiting for the GIL to go there
  std::vector<Stoppable*> reads;  // one entry per FilterRun; a read with several runs repeats
};

Gate& TheGate() {
  static auto* gate = new Gate;  // never freed: threads may still look at it as the process ends
  return *gate;
}

[[noreturn]] void WaitForTheEnd() {
  for (;;) pause();
}

// Runs before the interpreter finalizes, with the GIL, on the exiting thread.
void AtExit() {
  Gate& g = TheGate();
  {
    std::lock_guard<std::mutex> lock(g.mutex);
    g.exiting = true;
    g.exitingThread = std::this_thread::get_id();
    for (Stoppable* read : g.reads) read->Stop();
  }
  PyThreadState* state = PyEval_SaveThread();
  {
    std::unique_lock<std::mutex> lock(g.mutex);
    g.changed.wait_for(lock, kExitWait, [&] { return g.reads.empty() && g.inPython == 0; });
  }
  PyEval_RestoreThread(state);
}

// Counts the calling thread in before it goes into Python; false once the exit has begun, but for
// the thread that finalizes (which destroys what is left, iterators among it).
bool EnterPython() {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> lock(g.mutex);
  if (g.exiting && std::this_thread::get_id() != g.exitingThread) return false;
  ++g.inPython;
  return true;
}

void LeavePython() {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> lock(g.mutex);
  --g.inPython;
  g.changed.notify_all();
}

}  // namespace

void InstallExitHook() {
  py::module_::import("atexit").attr("register")(py::cpp_function(&AtExit));
}

FilterRun::FilterRun(Stoppable& read) : read_(read) {
  Gate& g = TheGate();
  std::lock_guard<std::mutex> lock(g.mutex);
  started_ = !g.exiting;
  if (started_) g.reads.push_back(&read_);
}

FilterRun::~FilterRun() {
  if (!started_) return;
  Gate& g = TheGate();
  std::lock_guard<std::mutex> lock(g.mutex);
  g.reads.erase(std::find(g.reads.begin(), g.reads.end(), &read_));
  g.changed.notify_all();
}

WithoutGil::~WithoutGil() {
  // Counted in until the GIL is held, so the exit cannot begin to finalize while this thread waits
  // for it.
  if (!EnterPython()) WaitForTheEnd();
  PyEval_RestoreThread(state_);
  LeavePython();
}

WithGil::WithGil() : held_(EnterPython()) {
  if (held_) state_ = PyGILState_Ensure();
}

WithGil::~WithGil() {
  if (!held_) return;
  PyGILState_Release(state_);
  LeavePython();
}

CallingPython::CallingPython() {
  if (!EnterPython()) throw std::runtime_error(kExiting);
}

CallingPython::~CallingPython() { LeavePython(); }

}  // namespace pstf
