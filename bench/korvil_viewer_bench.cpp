// The trace viewer beside babeltrace2 on the same events: a buffer of 1M or 4M entries written
// by a child process and saved as a trace file, and the same trace exported as CTF for
// babeltrace2 (`tolvane trace export FILE --format ctf DIR`).
//
//   ShowTrace / Babeltrace2Show: `tolvane trace show FILE` and `babeltrace2 DIR`, each writing
//     its text lines into /dev/null.
//   ExportTrace / Babeltrace2Export: `tolvane trace export FILE --format ctf OUT` and
//     `babeltrace2 DIR -c sink.ctf.fs` writing the same events as a CTF trace again.
//
// Each iteration runs the program once; its wall time is the benchmark's time and the peak
// resident memory the kernel counted for it is the counter peak_rss (bytes).
//
//   korvil_viewer_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "test_support/scratch.h"

KORVIL_MODULE("tolvane");

namespace {

// Runs `argv` with its output into /dev/null: false when it could not run or failed.
bool Run(const std::vector<std::string>& argv, double& seconds, long& peakKiB) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  peakKiB = usage.ru_maxrss;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool Run(const std::vector<std::string>& argv) {
  double seconds = 0;
  long peak = 0;
  return Run(argv, seconds, peak);
}

// A trace of `entries` entries as a file and as a CTF folder.
struct Trace {
  explicit Trace(std::uint32_t entries) {
    if (folder.path().empty()) return;
    korvil_attach::Options options;
    options.bufferName = "korvil-bench-" + std::to_string(getpid()) + "-view";
    options.ringBytes = (std::size_t{entries} * 48 + (std::size_t{1} << 20)) >> 20 << 20;
    options.maxRingBytes = options.ringBytes;
    const pid_t pid = fork();
    if (pid == 0) {
      if (!korvil_attach::Attach(options)) _exit(1);
      for (std::uint32_t i = 0; i < entries; ++i)
        KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", static_cast<int>(i));
      _exit(0);
    }
    int status = 1;
    waitpid(pid, &status, 0);
    file = folder / "trace.korvil";
    ctf = folder / "trace.ctf";
    ok = status == 0 && Run({TOLVANE_CLI, "trace", "save", options.bufferName, file}) &&
         Run({TOLVANE_CLI, "trace", "export", file, "--format", "ctf", ctf});
    shm_unlink(("/" + options.bufferName).c_str());
  }
  tolvane::test::TempDir folder{"korvil-viewer-bench"};
  std::string file;
  std::string ctf;
  bool ok = false;
};

Trace& TraceOf(std::uint32_t entries) {
  static std::map<std::uint32_t, Trace> traces;
  auto it = traces.find(entries);
  if (it == traces.end()) it = traces.emplace(entries, entries).first;
  return it->second;
}

// Runs the command that `command` makes from the trace (and a folder to write into) once an
// iteration.
template <typename Command>
void RunEach(benchmark::State& state, bool peer, Command&& command) {
  const auto entries = static_cast<std::uint32_t>(state.range(0));
  Trace& trace = TraceOf(entries);
  if (!trace.ok) {
    state.SkipWithError("the trace could not be made");
    return;
  }
  if (peer && std::string(BABELTRACE2).empty()) {
    state.SkipWithError("not available: babeltrace2 is not installed");
    return;
  }
  long peak = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string out = trace.folder / ("out-" + std::to_string(n++));
    double seconds = 0;
    long kib = 0;
    if (!Run(command(trace, out), seconds, kib)) {
      state.SkipWithError("the program failed");
      break;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, kib);
    Run({"/bin/rm", "-rf", out});
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * entries);
  state.counters["peak_rss"] = static_cast<double>(peak) * 1024;
}

void ShowTrace(benchmark::State& state) {
  RunEach(state, false, [](const Trace& t, const std::string&) {
    return std::vector<std::string>{TOLVANE_CLI, "trace", "show", t.file};
  });
}
void Babeltrace2Show(benchmark::State& state) {
  RunEach(state, true, [](const Trace& t, const std::string&) {
    return std::vector<std::string>{BABELTRACE2, t.ctf};
  });
}
void ExportTrace(benchmark::State& state) {
  RunEach(state, false, [](const Trace& t, const std::string& out) {
    return std::vector<std::string>{TOLVANE_CLI, "trace", "export", t.file, "--format", "ctf", out};
  });
}
void Babeltrace2Export(benchmark::State& state) {
  RunEach(state, true, [](const Trace& t, const std::string& out) {
    return std::vector<std::string>{BABELTRACE2,   t.ctf, "-c",
                                    "sink.ctf.fs", "-p",  "path=\"" + out + "\""};
  });
}

#define VIEWER_BENCH(name)            \
  BENCHMARK(name)                     \
      ->Arg(1000000)                  \
      ->Arg(4000000)                  \
      ->UseManualTime()               \
      ->Unit(benchmark::kMillisecond) \
      ->Iterations(1)
VIEWER_BENCH(ShowTrace);
VIEWER_BENCH(Babeltrace2Show);
VIEWER_BENCH(ExportTrace);
VIEWER_BENCH(Babeltrace2Export);

}  // namespace

BENCHMARK_MAIN();
