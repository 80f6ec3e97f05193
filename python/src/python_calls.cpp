/*
 * Hands calls from filter threads to the Python thread: Make queues an entry on its own stack and
 * sleeps until Begin and Finish have bracketed the call, or Stop has refused it.
 */
#include "python_calls.h"

namespace pstf {

bool PythonCalls::Make(Call call, void* context) {
  Pending p{call, context};
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopped_) return false;
  calls_.push_back(&p);
  NotifyLocked();
  // A call once begun is waited for even after Stop(): it runs on this thread's stack.
  changed_.wait(lock, [&] { return p.state == Pending::Made || p.state == Pending::Refused; });
  return p.state == Pending::Made;
}

PythonCalls::Pending* PythonCalls::Begin() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (calls_.empty()) return nullptr;
  Pending* p = calls_.front();
  // Taken off the queue here, so a later Stop() cannot refuse a call already begun.
  calls_.pop_front();
  p->state = Pending::Begun;
  return p;
}

void PythonCalls::Finish(Pending* p) {
  std::lock_guard<std::mutex> lock(mutex_);
  p->state = Pending::Made;
  NotifyLocked();
}

void PythonCalls::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  for (Pending* p : calls_) p->state = Pending::Refused;
  calls_.clear();
  NotifyLocked();
}

}  // namespace pstf
