// pstfdump as its users run it: each format over a generated document of 1 MiB and of a large
// size (1 GiB unless PSTF_TOOL_BENCH_MB says otherwise), beside examples/minimal_host on the same
// file in the same run.
//
// Each benchmark runs the program as a child with standard output to /dev/null and reports:
//   vs_minimal_host  the host's time over the tool's (1.0: as fast; 0.5: half the speed), the
//                    median over iterations, each of which runs the host right before the tool
//   rss_kb           the child's peak resident set
//   rss_over_1MiB_kb the same, less the same format's peak on the 1 MiB document
// BM_first_byte/text times the start of the tool to the first byte of its output on a pipe.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A document of at least `bytes` bytes: the bundled quarterly review, repeated.
std::string MakeDocument(int64_t bytes) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir && *dir ? dir : "/tmp") + "/pstf-tool-bench-" +
                           std::to_string(bytes) + ".pstf";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size >= bytes) return path;
  std::FILE* in = std::fopen(PSTF_BENCH_EXAMPLE, "rb");
  std::string sample;
  char block[4096];
  for (size_t n; in && (n = std::fread(block, 1, sizeof block, in)) > 0;) sample.append(block, n);
  if (in) std::fclose(in);
  std::FILE* out = std::fopen(path.c_str(), "wb");
  for (int64_t written = 0; out && !sample.empty() && written < bytes;
       written += static_cast<int64_t>(sample.size())) {
    std::fwrite(sample.data(), 1, sample.size(), out);
  }
  if (out) std::fclose(out);
  return path;
}

struct ChildRun {
  double seconds = 0;
  long maxRssKb = 0;
  bool ok = false;
};

// Runs `argv` with standard output to /dev/null (or to `outFd`), waits, and measures it.
ChildRun Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  ChildRun run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.maxRssKb = usage.ru_maxrss;
  // The tool exits 0; minimal_host too. --check would exit 3 for these documents.
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

int64_t LargeBytes() {
  const char* mb = std::getenv("PSTF_TOOL_BENCH_MB");
  return (mb != nullptr ? std::atoll(mb) : 1024) << 20;
}

// Each format's peak on 1 MiB, the baseline of its peak on the large document.
std::map<std::string, long> gSmallRss;

std::vector<std::string> Command(const std::string& format, const std::string& file) {
  if (format == "minimal_host") return {PSTF_BENCH_MINIMAL_HOST, PSTF_BENCH_FILTER, file};
  return {PSTF_BENCH_TOOL, "--format", format, file};
}

void BM_tool(benchmark::State& state, const std::string& format, int64_t bytes) {
  const std::string file = MakeDocument(bytes);
  const bool host = format == "minimal_host";
  ChildRun run;
  std::vector<double> ratios;
  for (auto _ : state) {
    // The host runs right before the tool each time, so that both meet the same load on a shared
    // machine; the ratio is the median of the pairs.
    const ChildRun baseline = host ? ChildRun{} : Run(Command("minimal_host", file));
    run = Run(Command(format, file));
    state.SetIterationTime(run.seconds);
    if (!run.ok || (!host && !baseline.ok)) state.SkipWithError("the program failed");
    if (!host && run.seconds > 0) ratios.push_back(baseline.seconds / run.seconds);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["rss_kb"] = static_cast<double>(run.maxRssKb);
  if (!ratios.empty()) {
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_minimal_host"] = ratios[ratios.size() / 2];
  }
  if (bytes == (1 << 20)) {
    gSmallRss[format] = run.maxRssKb;
  } else if (gSmallRss.count(format) != 0) {
    state.counters["rss_over_1MiB_kb"] = static_cast<double>(run.maxRssKb - gSmallRss[format]);
  }
}

// From the start of the tool to the first byte of its output, which it writes as it reads.
void BM_first_byte(benchmark::State& state, int64_t bytes) {
  const std::string file = MakeDocument(bytes);
  for (auto _ : state) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
      state.SkipWithError("no pipe");
      return;
    }
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      execl(PSTF_BENCH_TOOL, PSTF_BENCH_TOOL, file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pipeFds[1]);
    char byte;
    const bool got = read(pipeFds[0], &byte, 1) == 1;
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(pipeFds[0]);
    if (!got) state.SkipWithError("no output");
  }
}

void Register() {
  const char* formats[] = {"minimal_host", "text", "jsonl", "events"};
  for (const int64_t bytes : {int64_t{1} << 20, LargeBytes()}) {
    const std::string size = bytes == (1 << 20) ? "1MiB" : std::to_string(bytes >> 20) + "MiB";
    for (const char* format : formats) {
      benchmark::RegisterBenchmark(
          ("BM_tool/" + std::string(format) + "/" + size).c_str(),
          [format, bytes](benchmark::State& s) { BM_tool(s, format, bytes); })
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(bytes == (1 << 20) ? 20 : 3);
    }
    benchmark::RegisterBenchmark(("BM_first_byte/text/" + size).c_str(),
                                 [bytes](benchmark::State& s) { BM_first_byte(s, bytes); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(10);
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  Register();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
