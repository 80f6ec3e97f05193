#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "shown.h"
#include "tq/host/stream_file.h"

namespace pstfdump {

namespace {

// Columns of UTF-8 text, one per code point (the names are shown with ShownName, so no control
// character is among them).
size_t Columns(const std::string& s) {
  size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first `columns` code points of `s`.
std::string FirstColumns(const std::string& s, size_t columns) {
  size_t i = 0;
  for (size_t seen = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == columns) break;
  }
  return s.substr(0, i);
}

std::string Megabytes(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

size_t TerminalWidth() {
  winsize w{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0) return w.ws_col;
  return 80;
}

}  // namespace

std::string ProgressText(size_t done, size_t total, const std::string& name, int64_t read,
                         int64_t size, double megabytesPerSecond, size_t width) {
  char rate[32];
  std::snprintf(rate, sizeof rate, ", %.1f MB/s", megabytesPerSecond);
  const std::string head =
      "pstfdump: " + std::to_string(done) + " of " + std::to_string(total) + " files";
  std::string file;
  if (!name.empty()) {
    file = Megabytes(read);
    if (size > 0) {
      const int percent =
          static_cast<int>(100.0 * static_cast<double>(read) / static_cast<double>(size));
      file +=
          " of " + Megabytes(size) + " (" + std::to_string(percent > 100 ? 100 : percent) + "%)";
    }
  }
  const size_t room = width > 1 ? width - 1 : 0;
  const size_t fixed = Columns(head) + (file.empty() ? 0 : 4 + Columns(file)) + Columns(rate);
  std::string line = head;
  if (!file.empty()) {
    std::string shown = ShownName(name);
    // The name gives way first: its start, then an ellipsis.
    if (fixed + Columns(shown) > room) {
      const size_t keep = room > fixed + 1 ? room - fixed - 1 : 0;
      shown = keep > 0 ? FirstColumns(shown, keep) + "\u2026" : "";
    }
    line += shown.empty() ? ", " + file : ", " + shown + ": " + file;
  }
  line += rate;
  if (Columns(line) > room) line = FirstColumns(line, room);
  return line;
}

ProgressLine::ProgressLine(size_t total)
    : total_(total),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {
  if (!enabled_) return;
  {
    // Drawn at once: a run shorter than one redraw shows the line too.
    std::lock_guard<std::mutex> lock(mutex_);
    Draw();
  }
  thread_ = std::thread([this] { Run(); });
}

ProgressLine::~ProgressLine() { Stop(); }

void ProgressLine::Reading(size_t i, const std::string& name, const tq::host::StreamFile* file) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  reading_[i] = Current{name, file};
  // The first file is shown as it starts, with its size, not only at the next redraw: a single
  // file read in less than one redraw's time still says what it was and how big.
  if (!namedFile_) Draw();
}

void ProgressLine::Finished(size_t i, int64_t bytes) {
  if (!enabled_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  reading_.erase(i);
  ++done_;
  bytesDone_ += bytes;
}

void ProgressLine::Around(const std::function<void()>& write) {
  if (!enabled_) {
    write();
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  Clear();
  write();
}

void ProgressLine::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    Clear();
  }
  wake_.notify_all();
  thread_.join();
}

void ProgressLine::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(150));
    if (stopping_) return;
    Draw();
  }
}

void ProgressLine::Draw() {
  std::string name;
  int64_t read = 0, size = -1;
  if (!reading_.empty()) {
    // The first file still being read is the one whose output comes next.
    const Current& c = reading_.begin()->second;
    name = c.name.empty() ? "-" : c.name;
    read = c.file->bytesTaken();
    size = c.file->size();
    namedFile_ = true;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  int64_t bytes = bytesDone_;
  for (const auto& [i, c] : reading_) bytes += c.file->bytesTaken();
  const double rate = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
  const std::string line = ProgressText(done_, total_, name, read, size, rate, TerminalWidth());
  const size_t length = Columns(line);
  std::string text = "\r" + line;
  if (length < shown_) text += std::string(shown_ - length, ' ') + "\r" + line;
  shown_ = length;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void ProgressLine::Clear() {
  if (shown_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
  std::fflush(stderr);
  shown_ = 0;
}

}  // namespace pstfdump
