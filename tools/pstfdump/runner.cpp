#include "runner.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pstfdump {

void RunInOrder(size_t count, unsigned jobs, Writer& out,
                const std::function<FileResult(size_t, Writer&)>& work,
                const std::function<void(size_t, FileResult&)>& emit) {
  const size_t threadCount = jobs <= 1 ? 0 : std::min<size_t>(jobs, count);
  if (threadCount == 0) {
    for (size_t i = 0; i < count; ++i) {
      FileResult result = work(i, out);
      emit(i, result);
    }
    return;
  }

  std::vector<std::optional<FileResult>> results(count);
  std::mutex mutex;
  std::condition_variable ready, taken;
  size_t nextToTake = 0;
  size_t emitted = 0;
  const size_t ahead = 2 * threadCount;

  const auto worker = [&] {
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mutex);
        taken.wait(lock, [&] { return nextToTake >= count || nextToTake < emitted + ahead; });
        if (nextToTake >= count) return;
        i = nextToTake++;
      }
      auto spool = std::make_unique<Spool>();
      FileResult result;
      {
        Writer writer(*spool);
        result = work(i, writer);
      }
      if (spool->Ready()) {
        result.waiting = std::move(spool);
      } else {
        result.withheld = spool->Failure();
      }
      std::lock_guard<std::mutex> lock(mutex);
      results[i] = std::move(result);
      ready.notify_all();
    }
  };

  std::vector<std::thread> threads;
  threads.reserve(threadCount);
  for (size_t t = 0; t < threadCount; ++t) threads.emplace_back(worker);
  for (size_t i = 0; i < count; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return results[i].has_value(); });
    FileResult result = std::move(*results[i]);
    results[i].reset();
    lock.unlock();
    if (result.waiting) {
      if (!result.waiting->CopyTo(out, &result.cutShort)) {
        result.withheld = result.waiting->Failure();
      }
      result.waiting.reset();
    }
    emit(i, result);
    lock.lock();
    ++emitted;
    taken.notify_all();
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace pstfdump
