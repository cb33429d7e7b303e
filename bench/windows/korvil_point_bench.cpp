// The trace points under Wine: the rows both systems run (point_rows_bench.cpp and
// formatted_threads_bench.cpp) with the private buffer of the attach step, the floors' rings,
// and the allocator of the store through a call and an indirect allocator, whose threads reach
// their position as the library reaches its threads' state (thread_slot.h).
//
//   korvil_point_bench.exe --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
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
