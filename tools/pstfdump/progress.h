// The progress line on standard error, shown only when it is a terminal: files done of the total,
// and the bytes and percent of the file being read, redrawn a few times a second from a thread of
// its own, so that one big file shows it too.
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

namespace tq::host {
class StreamFile;
}

namespace pstfdump {

class ProgressLine {
 public:
  explicit ProgressLine(size_t total);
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
  void Run();
  void Draw();   // with mutex_ held
  void Clear();  // with mutex_ held

  size_t total_;
  bool enabled_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  size_t done_ = 0;
  int64_t bytesDone_ = 0;
  std::map<size_t, Current> reading_;
  size_t shown_ = 0;        // columns on the line now
  bool namedFile_ = false;  // a drawn line has named a file being read
  std::chrono::steady_clock::time_point start_;
  std::thread thread_;
};

// The line for a terminal `width` columns wide: never longer than width - 1 columns, the file name
// shortened first. `size` is -1 when unknown (a pipe).
std::string ProgressText(size_t done, size_t total, const std::string& name, int64_t read,
                         int64_t size, double megabytesPerSecond, size_t width);

}  // namespace pstfdump
