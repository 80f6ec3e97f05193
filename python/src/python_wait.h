// How a read's Python thread waits for the threads that run the filter for it: without the GIL,
// waking at every change and looking at the signals in between, so that Ctrl-C stops the read at
// once. The lock and the condition are the read's own, for its other state too: one wait sees
// every change, whichever thread made it.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "interpreter_gate.h"

namespace pstf {

class PythonWait {
 public:
  std::mutex& mutex() { return mutex_; }
  // After a change under mutex() that some thread waits for. With mutex() held.
  void NotifyLocked() {
    ++generation_;
    changed_.notify_all();
  }
  // A filter thread's wait, with mutex() held.
  template <typename Ready>
  void Wait(std::unique_lock<std::mutex>& lock, Ready ready) {
    changed_.wait(lock, ready);
  }

  // On the Python thread, with the GIL, without mutex(). Runs step() with the GIL and without
  // mutex() until it returns true; between two steps, lets the GIL go until a change is notified
  // or a short time has passed. Signals are looked at as it goes: the first exception a signal
  // handler raises (KeyboardInterrupt) stops `read` and is raised once step() has returned true,
  // so no filter thread is still at work.
  template <typename Step>
  void Until(Stoppable& read, Step step);

 private:
  // How often a waiting Python thread looks at the signals.
  static constexpr auto kSignalPeriod = std::chrono::milliseconds(20);

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
};

template <typename Step>
void PythonWait::Until(Stoppable& read, Step step) {
  std::optional<pybind11::error_already_set> interrupt;
  for (;;) {
    if (!interrupt && PyErr_CheckSignals() != 0) {
      interrupt.emplace();
      read.Stop();
    }
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      seen = generation_;
    }
    if (step()) break;
    WithoutGil released;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kSignalPeriod, [&] { return generation_ != seen; });
  }
  if (interrupt) {
    interrupt->restore();
    throw pybind11::error_already_set();
  }
}

}  // namespace pstf
