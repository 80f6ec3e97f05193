#include "event_stream.h"

#include "tq/host/session.h"

namespace py = pybind11;

namespace pstf {

EventStream::EventStream(const tq::host::Filter& filter, std::unique_ptr<Source> source)
    : filter_(filter), source_(std::move(source)), stoppable_(source_->stream().file(), stopped_) {
  current_.reserve(kBatchCalls);
  thread_ = std::thread([this] { Produce(); });
}

EventStream::~EventStream() { Stop(); }

void EventStream::Stop() {
  if (!thread_.joinable()) return;
  stopped_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
  }
  changed_.notify_all();
  // The reader may be waiting for the GIL inside a file object's read.
  py::gil_scoped_release release;
  thread_.join();
}

void EventStream::Hand(Batch&& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kQueuedBatches || stopped_; });
  if (!stopped_) queue_.push_back(std::move(batch));
  lock.unlock();
  changed_.notify_all();
}

void EventStream::Produce() {
  Batch batch;
  batch.reserve(kBatchCalls);
  tq::host::ReadOptions options;
  options.keepCalls = false;
  // Once nobody listens, the next break ends the document as its end would.
  options.breaks = tq::host::BreakScript::With(
      [this](int32_t, uint64_t) -> int32_t { return stopped_ ? PSTF_BREAK_AS_END : 0; });
  options.onCall = [&](const tq::host::OutputCall& call) {
    if (stopped_) return;
    batch.push_back(call);
    if (batch.size() == kBatchCalls) {
      Hand(std::move(batch));
      batch = Batch();
      batch.reserve(kBatchCalls);
    }
  };
  tq::host::Document run = tq::host::ReadDocument(filter_, stoppable_.file(), std::move(options));
  if (!batch.empty()) Hand(std::move(batch));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!run.ok) error_ = run.error;
    finished_ = true;
  }
  changed_.notify_all();
}

std::optional<tq::host::OutputCall> EventStream::Next() {
  if (next_ < current_.size()) return current_[next_++];
  {
    py::gil_scoped_release release;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || finished_; });
    if (!queue_.empty()) {
      current_ = std::move(queue_.front());
      queue_.pop_front();
      next_ = 0;
    }
  }
  changed_.notify_all();
  if (next_ < current_.size()) return current_[next_++];
  // The end: the reader has finished, so the source may be looked at from here.
  if (thread_.joinable()) {
    py::gil_scoped_release release;
    thread_.join();
  }
  if (!raised_) {
    raised_ = true;
    if (!error_.empty()) throw std::runtime_error(error_);
    source_->RaiseIfFailed();
  }
  return std::nullopt;
}

}  // namespace pstf
