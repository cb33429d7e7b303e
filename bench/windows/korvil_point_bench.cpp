// The trace points under Wine beside their floors (korvil_floor.cpp, a DLL of its own): a value
// point of one and two arguments beside the bump store into a ring, and a formatted point beside
// {fmt} formatting the same text on the stack and copying it into a ring through the floor's
// indirect allocator. The private buffer of the attach step, single-threaded.
//
//   korvil_point_bench.exe --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_floor.h"

KORVIL_MODULE("tolvane");

namespace {

constexpr std::size_t kFloorRegion = std::size_t{16} << 20, kFloorChunk = std::size_t{64} << 10;

// The formatted floor's allocator: 64 KiB chunks of a 16 MiB region handed out in turn.
std::uint8_t* floorRegion = nullptr;
std::size_t floorNextChunk = 0;
std::uint8_t* floorNext = nullptr;
std::uint8_t* floorEnd = nullptr;

std::uint8_t* FloorAllocate(std::uint32_t size, std::uint8_t** /*captureSlot*/) {
  if (static_cast<std::size_t>(floorEnd - floorNext) < size) {
    floorNext = floorRegion + (floorNextChunk++ % (kFloorRegion / kFloorChunk)) * kFloorChunk;
    floorEnd = floorNext + kFloorChunk;
  }
  std::uint8_t* entry = floorNext;
  floorNext += size;
  return entry;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (!korvil_attach::Attach()) {
    std::fprintf(stderr, "could not attach a trace buffer: %s\n",
                 korvil_attach::LastError().c_str());
    return 1;
  }
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "benchmark start");
  // The floor's ring, every page touched before the first row.
  static std::vector<std::uint8_t> bumpRegion(kFloorRegion, 1);
  floor_bump_ring(bumpRegion.data(), bumpRegion.size());
  static std::vector<std::uint8_t> storeRegion(kFloorRegion, 1);
  floorRegion = storeRegion.data();
  floor_allocate = FloorAllocate;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
