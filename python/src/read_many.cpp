#include "read_many.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "convert.h"
#include "document_read.h"
#include "interpreter_gate.h"
#include "python_wait.h"
#include "sources.h"

namespace py = pybind11;

namespace pstf {

namespace {

// Raises what went wrong with a read: the source's own failure first, since it says more than
// the layer's one line. With the GIL.
void RaiseIfFailed(Source& source, const DocumentData& data) {
  source.RaiseIfFailed();
  if (!data.ok) throw std::runtime_error(data.error);
}

// The exception being handled, kept for later. With the GIL, inside a catch block.
py::error_already_set Kept() {
  try {
    throw;
  } catch (py::error_already_set& e) {
    return std::move(e);
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (const std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return py::error_already_set();
}

// Each read of a file object goes on from where the last one left it: with one object given twice,
// the documents would depend on the order in which the threads ran.
void RefuseSharedFileObjects(const std::vector<py::object>& items) {
  std::unordered_map<PyObject*, size_t> seen;
  for (size_t i = 0; i < items.size(); ++i) {
    if (!Source::IsFileObject(items[i])) continue;
    auto [at, added] = seen.emplace(items[i].ptr(), i);
    if (!added) {
      throw py::value_error("sources " + std::to_string(at->second) + " and " + std::to_string(i) +
                            " are the same file object: each document needs a file object of "
                            "its own (or its bytes)");
    }
  }
}

// The read of one source on the caller's thread: stopped by the exit through its file.
struct OneRead final : Stoppable {
  explicit OneRead(Source& s) : source(s) {}
  void Stop() override { source.Cancel(); }
  Source& source;
};

// Many sources read by worker threads. The caller's thread opens the sources (some ahead of the
// workers) and closes what they have read, waiting for them as it looks at the signals; the
// workers run the filter, and take the GIL only for a file object's read.
class ManyReads final : public Stoppable {
 public:
  ManyReads(const tq::host::Filter& filter, std::vector<py::object>& items, size_t workers)
      : filter_(filter),
        items_(items),
        workers_(workers),
        sources_(items.size()),
        data_(items.size()),
        names_(items.size()),
        errors_(items.size()),
        reading_(items.size(), false),
        done_(items.size(), false) {}

  // Reads them all, or raises the first failure in the order given, or what Ctrl-C raised.
  py::list Run() {
    // Joined however this ends: the workers use what lives here.
    struct Joined {
      ManyReads& reads;
      std::vector<std::thread> threads;
      ~Joined() {
        reads.Stop();
        WithoutGil released;
        for (std::thread& t : threads) t.join();
      }
    } pool{*this, {}};
    for (size_t t = 0; t < workers_; ++t) pool.threads.emplace_back([this] { Work(); });
    wait_.Until(*this, [this] { return Step(); });
    if (interrupt_) {
      interrupt_->restore();
      throw py::error_already_set();
    }
    const bool stopped = Stopped();
    for (size_t i = 0; i < items_.size() && !stopped; ++i) {
      if (errors_[i]) {
        errors_[i]->restore();
        throw py::error_already_set();
      }
    }
    // Stopped by the exit, or begun after it: what the workers left unread is no document.
    if (stopped || std::find(done_.begin(), done_.end(), false) != done_.end()) {
      throw std::runtime_error(std::string("the read was stopped: ") + kExiting);
    }
    py::list out(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
      out[i] = NewDocument(std::move(data_[i]), std::move(names_[i]), filter_);
    }
    return out;
  }

  void Stop() override {
    std::lock_guard<std::mutex> lock(wait_.mutex());
    stopped_ = true;
    for (size_t i = 0; i < sources_.size(); ++i) {
      if (reading_[i]) sources_[i]->Cancel();
    }
    wait_.NotifyLocked();
  }

 private:
  // On the caller's thread, with the GIL: closes what the workers have read, opens the next
  // sources, and says whether every worker has finished.
  bool Step() {
    std::deque<size_t> read;
    {
      std::lock_guard<std::mutex> lock(wait_.mutex());
      read.swap(read_);
    }
    for (size_t i : read) Close(i);
    while (!closed_) {
      {
        std::lock_guard<std::mutex> lock(wait_.mutex());
        if (stopped_ || next_ == items_.size() || open_ >= workers_ + kAhead) {
          closed_ = stopped_ || next_ == items_.size();
          if (closed_) wait_.NotifyLocked();
          break;
        }
      }
      const size_t i = next_++;
      std::unique_ptr<Source> source;
      try {
        source = Source::Open(items_[i]);
        names_[i] = source->name();
      } catch (...) {
        errors_[i].emplace(Kept());
        Fail();
        break;
      }
      std::lock_guard<std::mutex> lock(wait_.mutex());
      sources_[i] = std::move(source);
      ready_.push_back(i);
      ++open_;
      wait_.NotifyLocked();
    }
    std::lock_guard<std::mutex> lock(wait_.mutex());
    return finished_ == workers_;
  }

  // With the GIL: the source of a document read, closed; its failure kept.
  void Close(size_t i) {
    try {
      RaiseIfFailed(*sources_[i], data_[i]);
    } catch (...) {
      py::error_already_set e = Kept();
      Fail();
      if (e.matches(PyExc_Exception)) {
        errors_[i].emplace(std::move(e));
      } else if (!interrupt_) {
        // KeyboardInterrupt or SystemExit raised by a file object's method: it stops everything,
        // as a signal seen by the caller does, and is what is raised (not the failures of the
        // reads it stopped).
        interrupt_.emplace(std::move(e));
        Stop();
      }
    }
    std::unique_ptr<Source> source;
    std::lock_guard<std::mutex> lock(wait_.mutex());
    source = std::move(sources_[i]);
    --open_;
  }

  bool Stopped() {
    std::lock_guard<std::mutex> lock(wait_.mutex());
    return stopped_;
  }

  // No source is opened after a failure, and those opened but not begun are left unread.
  void Fail() {
    std::lock_guard<std::mutex> lock(wait_.mutex());
    closed_ = true;
    ready_.clear();
    wait_.NotifyLocked();
  }

  // A worker thread: reads opened sources until no more come.
  void Work() {
    FilterRun run(*this);
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(wait_.mutex());
        wait_.Wait(lock, [&] { return !ready_.empty() || closed_ || stopped_; });
        if (ready_.empty() || stopped_ || !run.started()) break;
        i = ready_.front();
        ready_.pop_front();
        reading_[i] = true;
      }
      DocumentData data = ReadDocumentData(filter_, sources_[i]->stream());
      std::lock_guard<std::mutex> lock(wait_.mutex());
      reading_[i] = false;
      done_[i] = true;
      data_[i] = std::move(data);
      read_.push_back(i);
      wait_.NotifyLocked();
    }
    std::lock_guard<std::mutex> lock(wait_.mutex());
    ++finished_;
    wait_.NotifyLocked();
  }

  const tq::host::Filter& filter_;
  std::vector<py::object>& items_;
  const size_t workers_;
  // Sources opened ahead of the workers: enough that a worker reading small documents never
  // waits for the caller to open the next, as many again as there are workers when they are many.
  const size_t kAhead = std::max<size_t>(workers_, 32);
  PythonWait wait_;
  // Under wait_.mutex(), each slot by one thread at a time as reading_ and the queues hand it on.
  std::vector<std::unique_ptr<Source>> sources_;
  std::vector<DocumentData> data_;
  // The caller's alone.
  std::vector<py::object> names_;
  std::vector<std::optional<py::error_already_set>> errors_;
  std::optional<py::error_already_set> interrupt_;
  size_t next_ = 0;  // the next source to open
  // Under wait_.mutex().
  std::vector<bool> reading_;
  std::vector<bool> done_;    // read to the end (or to its failure)
  std::deque<size_t> ready_;  // opened, for a worker to read
  std::deque<size_t> read_;   // read, for the caller to close
  size_t open_ = 0;
  size_t finished_ = 0;  // workers
  bool closed_ = false;  // no more sources will be opened
  bool stopped_ = false;
};

}  // namespace

py::object ReadOne(const tq::host::Filter& filter, py::handle source) {
  std::unique_ptr<Source> opened = Source::Open(source);
  DocumentData data;
  {
    OneRead read(*opened);
    WithoutGil released;
    FilterRun run(read);
    if (run.started()) {
      data = ReadDocumentData(filter, opened->stream());
    } else {
      data.error = kExiting;
    }
  }
  RaiseIfFailed(*opened, data);
  return NewDocument(std::move(data), opened->name(), filter);
}

py::list ReadMany(const tq::host::Filter& filter, py::iterable sources, size_t jobs) {
  std::vector<py::object> items;
  for (py::handle s : sources) items.push_back(py::reinterpret_borrow<py::object>(s));
  RefuseSharedFileObjects(items);
  if (items.empty()) return py::list();
  ManyReads reads(filter, items, std::min(jobs, items.size()));
  return reads.Run();
}

}  // namespace pstf
