#include "progress.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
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

// "12 s", "3:05", "1:02:03" left.
std::string TimeLeft(double seconds) {
  const auto s = static_cast<long long>(seconds + 0.5);
  char text[40];
  if (s < 60) {
    std::snprintf(text, sizeof text, "%lld s left", s);
  } else if (s < 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld left", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
  }
  return text;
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

std::string ProgressText(const ProgressState& state, size_t width) {
  const size_t room = width > 1 ? width - 1 : 0;
  const std::string done = std::to_string(state.done), total = std::to_string(state.total);
  const std::string counts[] = {"pstfdump: " + done + " of " + total + " files",
                                done + " of " + total + " files", done + "/" + total};
  std::string read, part;  // of the file being read: the bytes, and the bytes of its size
  if (!state.name.empty()) {
    read = Megabytes(state.read);
    part = read;
    if (state.size > 0) {
      const int percent = static_cast<int>(100.0 * static_cast<double>(state.read) /
                                           static_cast<double>(state.size));
      const std::string shown = std::to_string(percent > 100 ? 100 : percent) + "%";
      part = read + " of " + Megabytes(state.size) + " (" + shown + ")";
      read = shown;
    }
  }
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f MB/s", state.rate);
  const std::string left = state.secondsLeft >= 0 ? TimeLeft(state.secondsLeft) : "";

  // From the most shown to the least; the first that fits is drawn.
  struct Shown {
    size_t count;
    bool name;
    const std::string* file;
    bool rate, left;
  };
  const Shown choices[] = {
      {0, true, &part, true, true},      {0, false, &part, true, true},
      {0, false, &part, false, true},    {0, false, &read, false, true},
      {0, false, nullptr, false, true},  {0, false, nullptr, false, false},
      {1, false, nullptr, false, false}, {2, false, nullptr, false, false},
  };
  for (const Shown& c : choices) {
    std::string line = counts[c.count];
    if (c.file != nullptr && !c.file->empty()) line += ", " + *c.file;
    if (c.rate) line += std::string(", ") + rate;
    if (c.left && !left.empty()) line += ", " + left;
    if (c.name && c.file != nullptr && !c.file->empty()) {
      // The name gives way first: its start, then an ellipsis.
      const std::string name = ShownName(state.name);
      const size_t at = counts[c.count].size() + 2;
      const size_t free = room > Columns(line) ? room - Columns(line) : 0;
      if (Columns(name) + 2 <= free) {
        line.insert(at, name + ": ");
      } else if (free >= 4) {
        line.insert(at, FirstColumns(name, free - 3) + "\u2026: ");
      } else {
        continue;
      }
    }
    if (Columns(line) <= room) return line;
  }
  return {};
}

ProgressLine::ProgressLine(const std::vector<std::string>& names)
    : total_(names.size()),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()) {
  if (!enabled_) return;
  {
    // Drawn at once: a run shorter than one redraw shows the line too.
    std::lock_guard<std::mutex> lock(mutex_);
    Draw();
  }
  thread_ = std::thread([this, &names] { Run(names); });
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

void ProgressLine::Run(const std::vector<std::string>& names) {
  // The sizes are looked up here, not before the first file is read: a long list costs the
  // line a moment, not the run.
  int64_t bytes = 0;
  for (const std::string& name : names) {
    struct stat st;
    if (name == "-" || stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      bytes = -1;  // a pipe, or a file that will fail: the files left tell instead
      break;
    }
    bytes += st.st_size;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  bytesInAll_ = bytes;
  for (;;) {
    wake_.wait_for(lock, std::chrono::milliseconds(150));
    if (stopping_) return;
    Draw();
  }
}

double ProgressLine::SecondsLeft(int64_t bytes, double seconds) const {
  if (seconds < 1.0) return -1;  // too soon to tell
  if (bytesInAll_ >= 0 && bytes > 0) {
    const double left =
        static_cast<double>(bytesInAll_ - bytes) * seconds / static_cast<double>(bytes);
    return left > 0 ? left : 0;
  }
  if (done_ > 0) {
    return seconds * static_cast<double>(total_ - done_) / static_cast<double>(done_);
  }
  return -1;
}

void ProgressLine::Draw() {
  ProgressState state;
  state.done = done_;
  state.total = total_;
  if (!reading_.empty()) {
    // The first file still being read is the one whose output comes next.
    const Current& c = reading_.begin()->second;
    state.name = c.name.empty() ? "-" : c.name;
    state.read = c.file->bytesTaken();
    state.size = c.file->size();
    namedFile_ = true;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  int64_t bytes = bytesDone_;
  for (const auto& [i, c] : reading_) bytes += c.file->bytesTaken();
  state.rate = seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0.0;
  state.secondsLeft = SecondsLeft(bytes, seconds);
  const std::string line = ProgressText(state, TerminalWidth());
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
