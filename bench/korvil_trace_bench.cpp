// Cost of a trace point on Linux: the rows both systems run (point_rows_bench.cpp,
// formatted_threads_bench.cpp, each point beside its floor or spdlog) and those of this system
// alone: a closed gate, the store of two arguments through a call and an indirect allocator, the
// first pass through a fresh ring beside a later one, the value point's own steps with and without
// time marks, and LTTng-UST (lttng_peer_bench.cpp).
//
//   korvil_trace_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "korvil/korvil_bump.h"
#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_floor.h"

KORVIL_MODULE("tolvane");

namespace {

// The floor's allocator: 64 KiB chunks of a 16 MiB region handed out in turn, nothing written.
constexpr std::size_t kFloorRegion = std::size_t{16} << 20, kFloorChunk = std::size_t{64} << 10;
std::uint8_t* floorRegion = nullptr;
std::atomic<std::size_t> floorNextChunk{0};
thread_local std::uint8_t* floorNext = nullptr;
thread_local std::uint8_t* floorEnd = nullptr;

[[gnu::noinline]] std::uint8_t* FloorNewChunk(std::uint32_t size) {
  const std::size_t chunk = floorNextChunk.fetch_add(1) % (kFloorRegion / kFloorChunk);
  floorNext = floorRegion + chunk * kFloorChunk;
  floorEnd = floorNext + kFloorChunk;
  std::uint8_t* entry = floorNext;
  floorNext += size;
  return entry;
}

std::uint8_t* FloorAllocate(std::uint32_t size, std::uint8_t** /*captureSlot*/) {
  std::uint8_t* entry = floorNext;
  if (__builtin_expect(static_cast<std::size_t>(floorEnd - entry) < size, 0))
    return FloorNewChunk(size);
  floorNext = entry + size;
  return entry;
}

void FloorTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  static int point;
  for (auto _ : state) {
    floor_store_2(&point, 0, id, id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorTwoArguments);

// Points of level "1" stay behind the gate of a module at INF.
void GateClosed(benchmark::State& state) {
  int pid = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_1, "Can't register process id %d!", pid);
    ++pid;
    benchmark::ClobberMemory();
  }
}
BENCHMARK(GateClosed);

// The first pass through the ring's 16 MiB against a later pass, one thread, per write. The
// first pass is measured once, right after the attach, before any benchmark runs.
double firstPassNs = 0;
double PassNs() {
  const auto& options = korvil_attach::AttachedOptions();
  const std::size_t writes = options.ringBytes / 20;
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < writes; ++i)
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", static_cast<int>(i));
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / static_cast<double>(writes);
}
void RingPasses(benchmark::State& state) {
  double laterNs = 0;
  for (auto _ : state) laterNs = PassNs();
  state.counters["first_ns"] = firstPassNs;
  state.counters["later_ns"] = laterNs;
  state.counters["first_per_later"] = firstPassNs / laterNs;
}
BENCHMARK(RingPasses)->Iterations(1);

// Last in the file, so that the benchmarks above keep their place in the program.
// The value point's steps with and without the tick check of time marks, in one library beside
// the bump floor's (korvil_floor.h), on a point of this file registered by its first write.
template <void (*Write)(KorvilBumpWindow*, KorvilTracePoint*, unsigned, std::uint32_t)>
void ValueSteps(benchmark::State& state) {
  static KorvilTracePoint point{&korvil_module_,
                                __FILE__,
                                KorvilMessage("Can't register process id %d!"),
                                0,
                                static_cast<std::uint16_t>(__LINE__),
                                4,
                                KORVIL_LEVEL_ERR,
                                KORVIL_KIND_FIXED_TEXT};
  korvil_trace_1(&point, 0, 0);
  KorvilBumpWindow* window = korvil_bump_window();
  floor_tick = korvil_bump_tick();
  std::uint32_t pid = 0;
  for (auto _ : state) {
    Write(window, &point, 0, pid);
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValueSteps<floor_value_timed_1>)->Name("ValueStepsWithTimeMarks");
BENCHMARK(ValueSteps<floor_value_untimed_1>)->Name("ValueStepsWithoutTimeMarks");

}  // namespace

int main(int argc, char** argv) {
  // The default buffer (16 MiB of ring) wraps during a run: what it overwrites is counted.
  if (!korvil_attach::Attach()) {
    std::fprintf(stderr, "could not attach a trace buffer\n");
    return 1;
  }
  // Register the module, so that its gate reads the label's level (INF).
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "benchmark start");
  firstPassNs = PassNs();
  void* region = mmap(nullptr, kFloorRegion, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (region == MAP_FAILED) return 1;
  floorRegion = static_cast<std::uint8_t*>(region);
  floor_allocate = FloorAllocate;
  void* bumpRegion = mmap(nullptr, kFloorRegion, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (bumpRegion == MAP_FAILED) return 1;
  floor_bump_ring(static_cast<std::uint8_t*>(bumpRegion), kFloorRegion);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto counts = korvil_attach::Counts();
  std::fprintf(stderr, "entries overwritten %llu, refused %llu\n",
               static_cast<unsigned long long>(counts.overwritten),
               static_cast<unsigned long long>(counts.refused));
  return 0;
}
