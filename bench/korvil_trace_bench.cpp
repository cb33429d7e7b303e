// Cost of a trace point: closed gate; one and two raw arguments into the attached buffer beside
// their floors (the same bytes stored by a bump into a ring inside one library call, and through
// a library call and an indirect allocator call); a
// formatted point beside its floor ({fmt} into a stack buffer, copied into a ring) and beside
// spdlog formatting the same message to a null sink; 1 to 8 threads at
// once, and more threads than the ring has segments; the first pass through a fresh ring beside
// a later one.
//
//   korvil_trace_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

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

void FloorOneArgument(benchmark::State& state) {
  int pid = 0;
  static int point;
  for (auto _ : state) {
    floor_store_1(&point, 0, static_cast<std::uint32_t>(pid));
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorOneArgument);
BENCHMARK(FloorOneArgument)
    ->Name("FloorOneArgumentThreads")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

// The true floor: the same bytes stored by a bump of the thread's position in a ring, inside
// one library call.
void FloorBumpOneArgument(benchmark::State& state) {
  int pid = 0;
  static int point;
  for (auto _ : state) {
    floor_bump_1(&point, 0, static_cast<std::uint32_t>(pid));
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorBumpOneArgument);
BENCHMARK(FloorBumpOneArgument)
    ->Name("FloorBumpOneArgumentThreads")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

void FloorBumpTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  static int point;
  for (auto _ : state) {
    floor_bump_2(&point, 0, id, id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorBumpTwoArguments);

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

void ValuePointOneArgument(benchmark::State& state) {
  int pid = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", pid);
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValuePointOneArgument);
BENCHMARK(ValuePointOneArgument)
    ->Name("ValuePointOneArgumentThreads")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
// More writer threads than the default ring has segments (256).
BENCHMARK(ValuePointOneArgument)
    ->Name("ValuePointOneArgumentManyThreads")
    ->Threads(300)
    ->UseRealTime();

void ValuePointTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValuePointTwoArguments);

// A value point of N arguments and its bump-store floor taken in turn: 512 calls of each in every
// iteration, which side goes first changing from one iteration to the next, each timed on its
// own by one clock. Both meet the same load, so their ratio (reported for each repetition) holds
// where two benchmarks run apart move with whatever else the machine does between them.
template <unsigned N>
void ValuePointBesideBumpStore(benchmark::State& state) {
  constexpr int kCalls = 512;
  static int point;
  std::uint32_t value = 0;
  const auto ours = [&] {
    for (int i = 0; i < kCalls; ++i) {
      if constexpr (N == 1)
        KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", static_cast<int>(value));
      else
        KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!",
                     static_cast<int>(value), value);
      ++value;
    }
  };
  const auto floor = [&] {
    for (int i = 0; i < kCalls; ++i) {
      if constexpr (N == 1)
        floor_bump_1(&point, 0, value);
      else
        floor_bump_2(&point, 0, value, value);
      ++value;
    }
  };
  double oursNs = 0;
  double peerNs = 0;
  bool floorFirst = false;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    floorFirst ? floor() : ours();
    const auto middle = std::chrono::steady_clock::now();
    floorFirst ? ours() : floor();
    const auto end = std::chrono::steady_clock::now();
    const double first = std::chrono::duration<double, std::nano>(middle - start).count();
    const double second = std::chrono::duration<double, std::nano>(end - middle).count();
    oursNs += floorFirst ? second : first;
    peerNs += floorFirst ? first : second;
    floorFirst = !floorFirst;
  }
  state.counters["ours"] = benchmark::Counter(oursNs / kCalls, benchmark::Counter::kAvgIterations);
  state.counters["peer"] = benchmark::Counter(peerNs / kCalls, benchmark::Counter::kAvgIterations);
  state.counters["ratio"] = peerNs > 0 ? oursNs / peerNs : 0;
}
BENCHMARK_TEMPLATE(ValuePointBesideBumpStore, 1);
BENCHMARK_TEMPLATE(ValuePointBesideBumpStore, 2);

// A formatted point: the text is built in the process, then written as the entry.
void TextPointTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id),
                      id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(TextPointTwoArguments);
BENCHMARK(TextPointTwoArguments)->Name("TextPointTwoArgumentsThreads")->Threads(8)->UseRealTime();

// Its floor: the same text formatted by {fmt} into a buffer on the stack and copied into an
// entry of the floor's ring, inside one library call.
void FloorFormatTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  static int point;
  for (auto _ : state) {
    floor_format_2(&point, 0, static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(FloorFormatTwoArguments);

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

// The peer: a logger at level info writing to a sink that drops everything, so what is measured
// is the level check, the formatting and the hand-over to the sink.
std::shared_ptr<spdlog::logger> NullSinkLogger() {
  auto logger =
      std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_st>());
  logger->set_level(spdlog::level::info);
  return logger;
}

void SpdlogNullSink(benchmark::State& state) {
  const auto logger = NullSinkLogger();
  int pid = 0;
  for (auto _ : state) {
    logger->error("Can't register process id {}!", pid);
    ++pid;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogNullSink);

void SpdlogNullSinkTwoArguments(benchmark::State& state) {
  const auto logger = NullSinkLogger();
  unsigned id = 0;
  for (auto _ : state) {
    logger->error("Can't register process id {} ({})!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogNullSinkTwoArguments);

// Threads sharing one logger need spdlog's sink with a mutex.
void SpdlogNullSinkMtTwoArguments(benchmark::State& state) {
  static const auto logger = [] {
    auto shared = std::make_shared<spdlog::logger>("bench_mt",
                                                   std::make_shared<spdlog::sinks::null_sink_mt>());
    shared->set_level(spdlog::level::info);
    return shared;
  }();
  unsigned id = 0;
  for (auto _ : state) {
    logger->error("Can't register process id {} ({})!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(SpdlogNullSinkMtTwoArguments)->Threads(8)->UseRealTime();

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
