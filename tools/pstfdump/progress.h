// The progress line on standard error: files done of the total and the reading rate. Shown only
// when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace pstfdump {

class ProgressLine {
 public:
  explicit ProgressLine(size_t total);
  bool enabled() const { return enabled_; }
  // Redraws the line, at most a few times a second unless `last`; `last` clears it for good.
  void Update(size_t done, int64_t bytes, bool last);
  // Takes the line away, so that other text can be written; an Update draws it again, at the
  // usual pace (taking it away before each file's output must not redraw it for each file).
  void Clear();

 private:
  size_t total_;
  bool enabled_;
  size_t shown_ = 0;  // characters on the line now
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace pstfdump
