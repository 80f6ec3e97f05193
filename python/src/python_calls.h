// A read's Python thread and the threads the module starts to run the filter for it.
//
// The filter's threads never take the GIL (interpreter_gate.h says why): what needs Python (a
// file object's read) they hand to the Python thread, which makes those calls while it waits for
// them, and looks at the signals as it waits, so that Ctrl-C stops the read at once. The lock and
// the condition here are the read's own, for its other state too: one wait sees every change.
#pragma once

#include <pybind11/pybind11.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include "interpreter_gate.h"

namespace pstf {

class PythonCalls {
 public:
  using Call = void (*)(void* context);  // made with the GIL; must not throw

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

  // On a filter thread, without mutex(): the Python thread makes call(context); true once it
  // has, false (the call not made) when Stop() came first.
  bool Make(Call call, void* context);

  // On the Python thread, with the GIL, without mutex(). Runs step() with the GIL and without
  // mutex() until it returns true; between two steps, lets the GIL go until a change is notified
  // (or a short time has passed), and makes the calls handed over meanwhile. Signals are looked
  // at as it goes: the first exception a signal handler raises (KeyboardInterrupt) stops `read`
  // and is raised once step() has returned true, so no filter thread is still at work.
  template <typename Step>
  void Serve(Stoppable& read, Step step);

  // Any thread, without mutex(): calls not begun are refused, and Make refuses from now on.
  void Stop();
  bool stopped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
  }

 private:
  // How often a waiting Python thread looks at the signals.
  static constexpr auto kSignalPeriod = std::chrono::milliseconds(20);

  struct Pending {
    Call call;
    void* context;
    enum { Waiting, Begun, Made, Refused } state = Waiting;
  };
  // With the GIL: the next call handed over, begun; null when there is none.
  Pending* Begin();
  void Finish(Pending* p);

  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t generation_ = 0;
  std::deque<Pending*> calls_;
  bool stopped_ = false;
};

template <typename Step>
void PythonCalls::Serve(Stoppable& read, Step step) {
  std::optional<pybind11::error_already_set> interrupt;
  for (;;) {
    while (Pending* p = Begin()) {
      p->call(p->context);
      Finish(p);
    }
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
    changed_.wait_for(lock, kSignalPeriod,
                      [&] { return generation_ != seen || (!calls_.empty() && !stopped_); });
  }
  if (interrupt) {
    interrupt->restore();
    throw pybind11::error_already_set();
  }
}

}  // namespace pstf
