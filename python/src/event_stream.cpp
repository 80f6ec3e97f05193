/*
 * Turns the filter's callbacks into calls that Python can pull one by one. The constructor wraps
 * the source's file and starts a thread on Produce, which gathers calls into batches; Hand queues
 * them and waits while the queue is full, and Next takes them out. mutex_ guards the queue,
 * finished_ and error_, and changed_ wakes both sides. Stop, run by the destructor, sets stopped_,
 * which fails further reads, drops further calls and ends a waiting Hand, and then joins the
 * thread.
 */
#include "event_stream.h"

#include "tq/host/session.h"

namespace py = pybind11;

namespace pstf {

namespace {

// The cast holds because `record` is the first member of T, so both share one address.
template <typename T>
T& Self(HostFile* f) {
  return *reinterpret_cast<T*>(f);
}

}  // namespace

EventStream::EventStream(const tq::host::Filter& filter, std::unique_ptr<Source> source)
    : filter_(filter), source_(std::move(source)) {
  using File = StoppableFile;
  HostFile* inner = source_->stream().file();
  stoppable_.inner = inner;
  stoppable_.stopped = &stopped_;
  HostFile& r = stoppable_.record;
  r.Read = [](HostFile* f, uint8_t* buffer, uint32_t wanted, uint32_t* got) -> int32_t {
    File& s = Self<File>(f);
    return s.stopped->load() ? -1 : s.inner->Read(s.inner, buffer, wanted, got);
  };
  r.Seek = [](HostFile* f, int32_t mode, uint32_t offset) {
    File& s = Self<File>(f);
    return s.inner->Seek(s.inner, mode, offset);
  };
  r.Tell = [](HostFile* f, uint32_t* offset) {
    File& s = Self<File>(f);
    return s.inner->Tell(s.inner, offset);
  };
  r.Info = [](HostFile* f, int32_t item, void* unused) {
    File& s = Self<File>(f);
    return s.inner->Info(s.inner, item, unused);
  };
  // Left null unless the inner file has both, so the filter is not offered a 64-bit call that has
  // nothing behind it.
  if (inner->Seek64 != nullptr && inner->Tell64 != nullptr) {
    r.Seek64 = [](HostFile* f, int32_t mode, int64_t offset) {
      File& s = Self<File>(f);
      return s.inner->Seek64(s.inner, mode, offset);
    };
    r.Tell64 = [](HostFile* f, int64_t* offset) {
      File& s = Self<File>(f);
      return s.inner->Tell64(s.inner, offset);
    };
  }
  current_.reserve(kBatchCalls);
  // Started last: Produce uses the wrapped file and the other members at once.
  thread_ = std::thread([this] { Produce(); });
}

EventStream::~EventStream() { Stop(); }

void EventStream::Stop() {
  // Next has already joined the thread if it reached the end.
  if (!thread_.joinable()) return;
  stopped_ = true;
  {
    // Locking after the store closes a gap: a Hand that tested stopped_ too early is by now really
    // waiting, so the notify reaches it.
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
      // A moved-from vector has no promised contents, so a new one is made with its room reserved.
      batch = Batch();
      batch.reserve(kBatchCalls);
    }
  };
  tq::host::Document run = tq::host::ReadDocument(filter_, &stoppable_.record, std::move(options));
  if (!batch.empty()) Hand(std::move(batch));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!run.ok) error_ = run.error;
    // Set after the last batch is queued, so Next sees an empty queue with finished_ only when no
    // call is left.
    finished_ = true;
  }
  changed_.notify_all();
}

std::optional<tq::host::OutputCall> EventStream::Next() {
  if (next_ < current_.size()) return current_[next_++];
  {
    py::gil_scoped_release release;
    // Declared after `release`, so the mutex is unlocked before the GIL is taken again. Stop locks
    // the mutex while holding the GIL; the other order could leave each side waiting for the
    // other.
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
  // The failure is raised once; later calls just return none.
  if (!raised_) {
    raised_ = true;
    if (!error_.empty()) throw std::runtime_error(error_);
    source_->RaiseIfFailed();
  }
  return std::nullopt;
}

}  // namespace pstf
