/*
 * A reader thread runs the filter over one source and packs its output calls into batches, which a
 * bounded queue passes to the consumer. Produce fills a batch and Hand queues it; Next takes
 * batches off and Take turns their entries into events. The queue, the finished flag and the error
 * text are shared under the wait's mutex, while stopped_ is atomic because the callbacks and file
 * reads test it without that lock.
 */
#include "event_stream.h"

#include <string>

#include "tq/host/session.h"

namespace py = pybind11;

namespace pstf {

EventStream::EventStream(const tq::host::Filter& filter, std::unique_ptr<Source> source, bool runs)
    : filter_(filter),
      source_(std::move(source)),
      stoppable_(source_->stream().file(), stopped_),
      runs_(runs) {
  // Started last, when every member that Produce uses has been built.
  thread_ = std::thread([this] { Produce(); });
}

EventStream::~EventStream() {
  Halt();
  if (!thread_.joinable()) return;
  // The reader may be waiting for the GIL inside a file object's read.
  WithoutGil released;
  thread_.join();
}

void EventStream::Halt() {
  stopped_ = true;
  {
    // Taking the mutex after setting the flag means a reader that has just seen it false is
    // already asleep when the notice comes, so the wake-up cannot be lost.
    std::lock_guard<std::mutex> lock(wait_.mutex());
    queue_.clear();
    wait_.NotifyLocked();
  }
}

void EventStream::Stop() {
  interrupted_ = true;
  Halt();
}

void EventStream::Hand(Batch&& batch) {
  std::unique_lock<std::mutex> lock(wait_.mutex());
  // Blocks the reader while four batches wait; after a stop the batch is dropped.
  wait_.Wait(lock, [&] { return queue_.size() < kQueuedBatches || stopped_; });
  if (!stopped_) queue_.push_back(std::move(batch));
  wait_.NotifyLocked();
}

void EventStream::Produce() {
  FilterRun run(*this);
  Batch batch;
  batch.calls.reserve(kBatchCalls);
  bool inRun = false;
  auto handIfFull = [&] {
    if (batch.calls.size() < kBatchCalls && batch.chars.size() < kBatchChars) return;
    Hand(std::move(batch));
    batch = Batch();
    batch.calls.reserve(kBatchCalls);
  };
  tq::host::ReadOptions options;
  options.keepCalls = false;
  // Once nobody listens, the next break ends the document as its end would.
  options.breaks = tq::host::BreakScript::With(
      [this](int32_t, uint64_t) -> int32_t { return stopped_ ? PSTF_BREAK_AS_END : 0; });
  options.onCall = [&](const tq::host::OutputCall& call) {
    if (stopped_) return;
    if (!runs_ || call.id != SO_CHAR) {
      inRun = false;
      batch.calls.push_back(call);
      handIfFull();
      return;
    }
    const auto c = static_cast<char16_t>(call.args[0]);
    if (inRun) {
      // A long run is cut, but never between the two halves of a surrogate pair.
      tq::host::OutputCall& open = batch.calls.back();
      const bool pairs = c >= 0xDC00 && c <= 0xDFFF && batch.chars.back() >= 0xD800 &&
                         batch.chars.back() <= 0xDBFF;
      if (static_cast<size_t>(open.args[1]) < kRunChars || pairs) {
        batch.chars.push_back(c);
        ++open.args[1];
        return;
      }
      handIfFull();
    }
    inRun = true;
    tq::host::OutputCall start;
    start.id = kRun;
    // Taken after any hand-over, so the start counts from this batch's own chars. With runs on, a,
    // b, another call, then c give the entries (0, 2), the call, (2, 1) over the chars "abc".
    start.args[0] = static_cast<int64_t>(batch.chars.size());
    start.args[1] = 1;
    batch.calls.push_back(start);
    batch.chars.push_back(c);
  };
  tq::host::Document read;
  if (run.started()) {
    read = tq::host::ReadDocument(filter_, stoppable_.file(), std::move(options));
  } else {
    read.error = kExiting;
  }
  // The partly filled last batch must be queued before finished_ is set, since Next takes an empty
  // queue with finished_ as the end.
  if (!batch.calls.empty()) Hand(std::move(batch));
  std::lock_guard<std::mutex> lock(wait_.mutex());
  if (!read.ok) error_ = read.error;
  finished_ = true;
  wait_.NotifyLocked();
}

Event EventStream::Take() {
  const tq::host::OutputCall& call = current_.calls[next_++];
  if (call.id != kRun) return Event{&call, {}};
  return Event{nullptr,
               std::u16string_view(current_.chars)
                   .substr(static_cast<size_t>(call.args[0]), static_cast<size_t>(call.args[1]))};
}

std::optional<Event> EventStream::Next() {
  if (next_ < current_.calls.size()) return Take();
  wait_.Until(*this, [this] {
    std::lock_guard<std::mutex> lock(wait_.mutex());
    if (queue_.empty()) return finished_;
    current_ = std::move(queue_.front());
    queue_.pop_front();
    next_ = 0;
    wait_.NotifyLocked();
    return true;
  });
  if (next_ < current_.calls.size()) return Take();
  // The end: the reader has finished, so the source may be looked at from here.
  if (thread_.joinable()) {
    WithoutGil released;
    thread_.join();
  }
  if (!raised_) {
    // Set before throwing, so a failure is raised once and later calls just return none.
    raised_ = true;
    if (interrupted_) throw std::runtime_error(std::string("the read was stopped: ") + kExiting);
    if (!error_.empty()) throw std::runtime_error(error_);
    source_->RaiseIfFailed();
  }
  return std::nullopt;
}

}  // namespace pstf
