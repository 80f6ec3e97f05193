// The progress line on standard error, shown only when it is a terminal: files done of the total,
// the bytes and percent of the file being read, the rate and the time left, redrawn a few times a
// second from a thread of its own, so that one big file shows it too.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tq::host {
class StreamFile;
}

namespace pstfdump {

class ProgressLine {
 public:
  // `names`: the files to be read, whose sizes (where they are regular files) give the time left;
  // they must outlive the line.
  explicit ProgressLine(const std::vector<std::string>& names);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  bool enabled() const { return enabled_; }

  // The file with index `i` is being read from `file` (which must outlive the matching Finished).
  void Reading(size_t i, const std::string& name, const tq::host::StreamFile* file);
  void Finished(size_t i, int64_t bytes);

  // Makes `write` with the line off the terminal; it comes back at the next redraw.
  void Around(const std::function<void()>& write);
  // Takes the line away for good.
  void Stop();

 private:
  struct Current {
    std::string name;
    const tq::host::StreamFile* file;
  };
  void Run(const std::vector<std::string>& names);
  double SecondsLeft(int64_t bytes, double seconds) const;  // with mutex_ held; -1: not known
  void Draw();                                              // with mutex_ held
  void Clear();                                             // with mutex_ held

  size_t total_;
  bool enabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  size_t done_ = 0;
  int64_t bytesDone_ = 0;
  int64_t bytesInAll_ = -1;  // the sizes of all files, once known; -1 while not (or a pipe)
  std::map<size_t, Current> reading_;
  size_t shown_ = 0;        // columns on the line now
  bool namedFile_ = false;  // a drawn line has named a file being read
  std::chrono::steady_clock::time_point start_;
  std::thread thread_;
};

// What the line tells.
struct ProgressState {
  size_t done = 0;
  size_t total = 0;
  std::string name;         // the file being read, as given; empty between files
  int64_t read = 0;         // bytes of it read
  int64_t size = -1;        // its size, -1 when unknown (a pipe)
  double rate = 0;          // megabytes a second, over the run
  double secondsLeft = -1;  // of the run; -1 when unknown
};

// The line for a terminal `width` columns wide, never longer than width - 1 columns. What does not
// fit goes whole, never a number without its unit: first the file's name (shortened, with an
// ellipsis, before it goes), then the rate, the file's size (its percent kept), the file's part,
// the time left, and last the words around the count of files.
std::string ProgressText(const ProgressState& state, size_t width);

}  // namespace pstfdump
