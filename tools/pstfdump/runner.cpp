#include "runner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pstfdump {

void RunInOrder(size_t count, unsigned jobs, const std::function<FileResult(size_t)>& work,
                const std::function<void(size_t, FileResult&)>& emit,
                const std::function<void(size_t done, int64_t bytes, bool last)>& progress) {
  std::vector<std::optional<FileResult>> results(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<size_t> nextToTake{0};
  size_t done = 0;
  int64_t bytes = 0;

  const auto worker = [&] {
    for (;;) {
      const size_t i = nextToTake++;
      if (i >= count) return;
      FileResult result = work(i);
      std::lock_guard<std::mutex> lock(mutex);
      bytes += result.bytes;
      ++done;
      results[i] = std::move(result);
      ready.notify_one();
    }
  };

  std::vector<std::thread> threads;
  const size_t threadCount = jobs <= 1 ? 0 : std::min<size_t>(jobs, count);
  threads.reserve(threadCount);
  for (size_t t = 0; t < threadCount; ++t) threads.emplace_back(worker);

  for (size_t i = 0; i < count; ++i) {
    if (threadCount == 0) {
      FileResult result = work(i);
      bytes += result.bytes;
      ++done;
      results[i] = std::move(result);
    }
    std::unique_lock<std::mutex> lock(mutex);
    while (!results[i]) {
      ready.wait_for(lock, std::chrono::milliseconds(200));
      if (progress) progress(done, bytes, false);
    }
    FileResult result = std::move(*results[i]);
    results[i].reset();
    const size_t doneNow = done;
    const int64_t bytesNow = bytes;
    lock.unlock();
    emit(i, result);
    if (progress) progress(doneNow, bytesNow, false);
  }
  for (std::thread& t : threads) t.join();
  if (progress) progress(done, bytes, true);
}

}  // namespace pstfdump
