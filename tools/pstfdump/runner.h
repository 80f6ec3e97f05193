// Files read on worker threads, results handed on in the order of the arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace pstfdump {

struct FileResult {
  std::string out;    // for standard output
  std::string error;  // one line for standard error, or empty
  int64_t bytes = 0;  // the file's size, for the progress line
};

// Runs `work(i)` for every i below `count` on `jobs` threads (the calling thread takes part when
// `jobs` is 1) and calls `emit(i, result)` on the calling thread for i = 0, 1, ... in order, each
// as soon as its result and all before it are there. `progress(done, bytes)`, when set, is called
// on the calling thread now and then and once at the end.
void RunInOrder(size_t count, unsigned jobs, const std::function<FileResult(size_t)>& work,
                const std::function<void(size_t, FileResult&)>& emit,
                const std::function<void(size_t done, int64_t bytes, bool last)>& progress);

}  // namespace pstfdump
