#include "progress.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace pstfdump {

ProgressLine::ProgressLine(size_t total)
    : total_(total),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      lastDrawn_(start_ - std::chrono::seconds(1)) {}

void ProgressLine::Update(size_t done, int64_t bytes, bool last) {
  if (!enabled_) return;
  if (last) {
    Clear();
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  if (now - lastDrawn_ < std::chrono::milliseconds(100)) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
  char line[96];
  const int n =
      std::snprintf(line, sizeof line, "pstfdump: %zu of %zu files, %.1f MB/s", done, total_, rate);
  const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  std::string text = "\r" + std::string(line, length);
  if (length < shown_) text += std::string(shown_ - length, ' ') + "\r" + text.substr(1);
  shown_ = length;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressLine::Clear() {
  if (!enabled_ || shown_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
  std::fflush(stderr);
  shown_ = 0;
}

}  // namespace pstfdump
