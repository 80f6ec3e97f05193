// The output calls of one document, handed to Python while the filter runs on a thread of its own:
// at most a few batches of calls wait between them, whatever the document's size.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "interpreter_gate.h"
#include "python_wait.h"
#include "sources.h"
#include "tq/host/filter.h"
#include "tq/host/host_file.h"
#include "tq/host/output.h"

namespace pstf {

// One event: an output call, or (when runs were asked for) a run of SO_CHAR calls, as their 16-bit
// values. Valid until the next Next().
struct Event {
  const tq::host::OutputCall* call;  // null for a run
  std::u16string_view run;
};

class EventStream final : public Stoppable {
 public:
  // At most this many characters in one run: a document without a break stays in bounded memory.
  static constexpr size_t kRunChars = 16384;

  // Starts reading; with `runs`, consecutive SO_CHAR calls come as one run. Needs the GIL.
  EventStream(const tq::host::Filter& filter, std::unique_ptr<Source> source, bool runs);
  // Stops the reader early if it is still going (its reads fail and its breaks end the document)
  // and waits for it. Needs the GIL, which it lets go while waiting.
  ~EventStream();
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // The next event; none once the document has ended, after which what went wrong with the
  // source (its own exception, a failed read) is raised. Needs the GIL, let go while waiting; one
  // caller at a time. Raises KeyboardInterrupt (or what a signal handler raised) on Ctrl-C.
  std::optional<Event> Next();

  // The read stopped by the interpreter's exit or by Ctrl-C: Next() ends it with an error.
  void Stop() override;

 private:
  // A run of characters among the calls: the id no routine has, its start in `chars` and length.
  static constexpr uint16_t kRun = UINT16_MAX;
  struct Batch {
    std::vector<tq::host::OutputCall> calls;
    std::u16string chars;
  };
  // Enough calls per batch that the hand-over costs little per call; few batches, so the memory
  // stays a few hundred kilobytes.
  static constexpr size_t kBatchCalls = 4096;
  static constexpr size_t kBatchChars = 32768;
  static constexpr size_t kQueuedBatches = 4;

  void Produce();
  void Hand(Batch&& batch);
  void Halt();
  Event Take();

  // The source's file as the filter sees it: its reads fail once the consumer has gone, so the
  // filter ends quickly even in a document without breaks. It offers the 64-bit routines when the
  // source's file does.
  class StoppableFile : public tq::host::HostFileAdapter<StoppableFile> {
   public:
    StoppableFile(HostFile* inner, const std::atomic<bool>& stopped)
        : inner_(inner), stopped_(stopped) {
      Offer64(inner->Seek64 != nullptr && inner->Tell64 != nullptr);
    }
    int32_t Read(uint8_t* buffer, uint32_t wanted, uint32_t* got) {
      return stopped_.load() ? -1 : inner_->Read(inner_, buffer, wanted, got);
    }
    int32_t Seek(int32_t mode, uint32_t offset) { return inner_->Seek(inner_, mode, offset); }
    int32_t Tell(uint32_t* offset) { return inner_->Tell(inner_, offset); }
    int32_t Info(int32_t item, void* unused) { return inner_->Info(inner_, item, unused); }
    int32_t Seek64(int32_t mode, int64_t offset) { return inner_->Seek64(inner_, mode, offset); }
    int32_t Tell64(int64_t* offset) { return inner_->Tell64(inner_, offset); }

   private:
    HostFile* inner_;
    const std::atomic<bool>& stopped_;
  };

  const tq::host::Filter& filter_;
  std::unique_ptr<Source> source_;
  std::atomic<bool> stopped_{false};
  StoppableFile stoppable_;

  const bool runs_;
  PythonWait wait_;
  // Under wait_.mutex().
  std::deque<Batch> queue_;
  bool finished_ = false;
  std::string error_;
  std::atomic<bool> interrupted_{false};  // by Stop(), not by the consumer going away
  // The consumer's.
  Batch current_;
  size_t next_ = 0;
  bool raised_ = false;
  std::thread thread_;
};

}  // namespace pstf
