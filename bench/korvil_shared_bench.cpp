// The shared trace buffer beside the private one, and the viewer's decoder beside grep.
//
//   ValuePointPrivate / ValuePointShared: one value point of one argument, written by a child
//     process attached to a private buffer or to a named shared buffer (a process attaches
//     once, so each buffer gets a process of its own; the child times batches of 100,000 points
//     and the benchmark takes its times as manual time).
//   CycleCounterRead: what a time of its own in every entry would add to a point.
//   DecodeSavedTrace: the viewer decoding a saved buffer of one million entries (every entry
//     checked, its process, label and file looked up, its text formatted) beside
//   GrepSameLines: grep counting the same million lines as text.
//
//   korvil_shared_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <x86intrin.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_shared.h"

KORVIL_MODULE("tolvane");

namespace {

constexpr std::uint32_t kBatch = 100000;
constexpr std::uint32_t kDecodeEntries = 1000000;

std::string BufferName(const char* what) {
  return "korvil-bench-" + std::to_string(getpid()) + "-" + what;
}

// A child attached as `options` says: for each batch size read from `in`, writes that many
// points and answers the nanoseconds they took.
struct Writer {
  explicit Writer(const korvil_attach::Options& options) {
    int request[2], reply[2];
    if (pipe(request) != 0 || pipe(reply) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(request[1]);
      close(reply[0]);
      if (!korvil_attach::Attach(options)) _exit(1);
      std::uint32_t n = 0;
      while (read(request[0], &n, sizeof n) == sizeof n) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 0; i < n; ++i)
          KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", static_cast<int>(i));
        const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::steady_clock::now() - start)
                                    .count();
        if (write(reply[1], &ns, sizeof ns) != sizeof ns) break;
      }
      _exit(0);
    }
    close(request[0]);
    close(reply[1]);
    to = request[1];
    from = reply[0];
  }
  ~Writer() {
    close(to);
    close(from);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
  double Batch(std::uint32_t n) {
    std::int64_t ns = -1;
    if (write(to, &n, sizeof n) != sizeof n || read(from, &ns, sizeof ns) != sizeof ns) return -1;
    return static_cast<double>(ns) / 1e9;
  }
  pid_t pid = -1;
  int to = -1;
  int from = -1;
};

void RunWriter(benchmark::State& state, const korvil_attach::Options& options) {
  Writer writer(options);
  writer.Batch(kBatch);  // registration and the first touch of the ring
  for (auto _ : state) {
    const double seconds = writer.Batch(kBatch);
    if (seconds < 0) {
      state.SkipWithError("the writer process failed");
      break;
    }
    state.SetIterationTime(seconds);  // one iteration: a batch
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBatch));
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kBatch),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void ValuePointPrivate(benchmark::State& state) { RunWriter(state, korvil_attach::Options()); }
BENCHMARK(ValuePointPrivate)->UseManualTime();

void ValuePointShared(benchmark::State& state) {
  korvil_attach::Options options;
  options.bufferName = BufferName("value");
  RunWriter(state, options);
  shm_unlink(("/" + options.bufferName).c_str());
}
BENCHMARK(ValuePointShared)->UseManualTime();

void CycleCounterRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(__rdtsc());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CycleCounterRead);

// A saved buffer of a million entries, written by a child, and the same lines as text.
struct SavedTrace {
  SavedTrace() {
    korvil_attach::Options options;
    options.bufferName = BufferName("decode");
    options.ringBytes = std::size_t{32} << 20;
    options.maxRingBytes = options.ringBytes;
    {
      Writer writer(options);
      writer.Batch(kDecodeEntries);
    }
    korvil_attach::Mapping mapping;
    std::string error;
    if (!korvil_attach::OpenExisting(options.bufferName, mapping, error)) return;
    korvil_attach::Snapshot(mapping.base, mapping.offsets, mapping.geometry, bytes);
    korvil_attach::Unmap(mapping);
    shm_unlink(("/" + options.bufferName).c_str());
    korvil_attach::TraceImage image;
    if (!image.Open(bytes.data(), bytes.size(), error)) return;
    textPath = "/tmp/korvil-bench-" + std::to_string(getpid()) + ".txt";
    std::ofstream text(textPath);
    for (const korvil_attach::ImageEntry& e : image.Entries(0)) {
      text << e.process << "[" << e.instance << "] t" << e.thread << " " << e.levelName << " "
           << e.label << " " << e.file << ":" << e.line << " " << e.text << "\n";
      ++lines;
    }
  }
  ~SavedTrace() {
    if (!textPath.empty()) std::remove(textPath.c_str());
  }
  std::vector<std::uint8_t> bytes;
  std::string textPath;
  std::size_t lines = 0;
};
SavedTrace& Saved() {
  static SavedTrace saved;
  return saved;
}

void DecodeSavedTrace(benchmark::State& state) {
  SavedTrace& saved = Saved();
  std::size_t entries = 0;
  for (auto _ : state) {
    korvil_attach::TraceImage image;
    std::string error;
    if (!image.Open(saved.bytes.data(), saved.bytes.size(), error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    entries = image.Entries(0).size();
    benchmark::DoNotOptimize(entries);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * entries));
  state.counters["entries"] = static_cast<double>(entries);
  state.counters["bytes_per_entry"] =
      entries == 0 ? 0 : static_cast<double>(saved.bytes.size()) / static_cast<double>(entries);
}
BENCHMARK(DecodeSavedTrace)->Unit(benchmark::kMillisecond);

void GrepSameLines(benchmark::State& state) {
  SavedTrace& saved = Saved();
  // Not into /dev/null: grep stops at the first match when its output goes nowhere.
  const std::string count = saved.textPath + ".count";
  const std::string command = "grep -c 'register process' " + saved.textPath + " >" + count;
  for (auto _ : state)
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * saved.lines));
  state.counters["lines"] = static_cast<double>(saved.lines);
  std::remove(count.c_str());
}
BENCHMARK(GrepSameLines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
