// The trace points under Wine beside their floors (korvil_floor.cpp, a DLL of its own) and
// spdlog: a value point of one and two arguments beside the bump store into a ring and beside
// the store through a call and an indirect allocator, on 1 to 8 threads at once; a formatted
// point beside {fmt} formatting the same text on the stack and copying it into a ring, and beside
// spdlog formatting the same message to a null sink, on one thread and on 8 (spdlog's sink with a
// mutex). The private buffer of the attach step. The same rows as korvil_trace_bench on Linux.
//
//   korvil_point_bench.exe --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_floor.h"
#include "windows/thread_slot.h"

KORVIL_MODULE("tolvane");

namespace {

// The floor's allocator: 64 KiB chunks of a 16 MiB region handed out in turn, nothing written.
constexpr std::size_t kFloorRegion = std::size_t{16} << 20, kFloorChunk = std::size_t{64} << 10;
std::uint8_t* floorRegion = nullptr;
std::atomic<std::size_t> floorNextChunk{0};
// Each thread's position, reached as the library reaches its threads' state (thread_slot.h).
struct FloorPosition {
  std::uint8_t* next;
  std::uint8_t* end;
};
ThreadSlot<FloorPosition> floorPosition;

[[gnu::noinline]] std::uint8_t* FloorNewChunk(std::uint32_t size) {
  const std::size_t chunk = floorNextChunk.fetch_add(1) % (kFloorRegion / kFloorChunk);
  FloorPosition& own = floorPosition.Own();
  own.next = floorRegion + chunk * kFloorChunk;
  own.end = own.next + kFloorChunk;
  std::uint8_t* entry = own.next;
  own.next += size;
  return entry;
}

std::uint8_t* FloorAllocate(std::uint32_t size, std::uint8_t** /*captureSlot*/) {
  FloorPosition& position = floorPosition.Get();
  std::uint8_t* entry = position.next;
  if (__builtin_expect(static_cast<std::size_t>(position.end - entry) < size, 0))
    return FloorNewChunk(size);
  position.next = entry + size;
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
BENCHMARK(FloorOneArgument)
    ->Name("FloorOneArgumentThreads")
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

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

void ValuePointTwoArguments(benchmark::State& state) {
  unsigned id = 0;
  for (auto _ : state) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id), id);
    ++id;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ValuePointTwoArguments);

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

}  // namespace

int main(int argc, char** argv) {
  // The default buffer (16 MiB of ring) wraps during a run: what it overwrites is counted.
  if (!korvil_attach::Attach()) {
    std::fprintf(stderr, "could not attach a trace buffer: %s\n",
                 korvil_attach::LastError().c_str());
    return 1;
  }
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "benchmark start");
  // The floors' rings, every page touched before the first row.
  static std::vector<std::uint8_t> bumpRegion(kFloorRegion, 1);
  floor_bump_ring(bumpRegion.data(), bumpRegion.size());
  static std::vector<std::uint8_t> storeRegion(kFloorRegion, 1);
  floorRegion = storeRegion.data();
  floor_allocate = FloorAllocate;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Threads that ended gave their segments back: nothing is refused.
  const auto counts = korvil_attach::Counts();
  std::fprintf(stderr, "entries overwritten %llu, refused %llu\n",
               static_cast<unsigned long long>(counts.overwritten),
               static_cast<unsigned long long>(counts.refused));
  return 0;
}
