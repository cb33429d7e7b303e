#include "korvil_floor.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>

#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#ifdef _WIN32
#include "windows/thread_slot.h"
#endif

// Every floor starts on a cache line, as the library's value points do: a floor's speed does
// not move with the code laid out before it.
#define FLOOR_ALIGNED __attribute__((aligned(64)))

namespace {

template <unsigned N>
inline void Store(const void* point, const std::uint32_t* slots) {
  std::uint8_t* capture = nullptr;
  std::uint8_t* entry = floor_allocate(16 + 4 * N, &capture);
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, slots, 4 * N);
}

// The bump store's ring: 64 KiB chunks handed out in turn; each thread bumps through its own.
constexpr std::size_t kBumpChunk = std::size_t{64} << 10;
std::uint8_t* bumpRegion = nullptr;
std::size_t bumpChunks = 0;
std::atomic<std::size_t> bumpNextChunk{0};
// A thread's position in its chunk. The bump store with its fill's store keeps the chunk's fill
// in a header before the chunk's first entry, as the ring's segments keep theirs: `data` is that
// first entry, and the release store of the fill after an entry is the one store a reader of the
// ring needs to see it.
struct BumpWindow {
  std::uint8_t* next;
  std::uint8_t* end;
  std::uint8_t* data;
};
// Each thread's window of either floor, reached as the library's points reach their thread's bump
// window.
struct BumpWindows {
  BumpWindow bare;
  BumpWindow published;
};
#ifdef _WIN32
ThreadSlot<BumpWindows> bumpSlot;
inline BumpWindows& ThreadBump() { return bumpSlot.Get(); }
inline BumpWindows& OwnBump() { return bumpSlot.Own(); }
#else
__thread BumpWindows bump __attribute__((tls_model("initial-exec")));
inline BumpWindows& ThreadBump() { return bump; }
inline BumpWindows& OwnBump() { return bump; }
#endif

template <bool kPublished>
inline BumpWindow& WindowOf(BumpWindows& windows) {
  return kPublished ? windows.published : windows.bare;
}

template <bool kPublished>
[[gnu::noinline]] std::uint8_t* BumpNewChunk(std::uint32_t size) {
  const std::size_t chunk = bumpNextChunk.fetch_add(1, std::memory_order_relaxed) % bumpChunks;
  std::uint8_t* const base = bumpRegion + chunk * kBumpChunk;
  std::uint8_t* const data = kPublished ? base + sizeof(KorvilSegmentHeader) : base;
  BumpWindow& own = WindowOf<kPublished>(OwnBump());
  own.data = data;
  own.end = base + kBumpChunk;
  own.next = data + size;
  return data;
}

template <unsigned N, bool kPublished>
inline void Bump(const void* point, const std::uint32_t* slots) {
  constexpr std::uint32_t kSize = 16 + 4 * N;
  BumpWindow& window = WindowOf<kPublished>(ThreadBump());
  std::uint8_t* entry = window.next;
  std::uint8_t* data = window.data;
  if (__builtin_expect(static_cast<std::size_t>(window.end - entry) < kSize, 0)) {
    entry = BumpNewChunk<kPublished>(kSize);
    data = entry;
  } else {
    window.next = entry + kSize;
  }
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, slots, 4 * N);
  if (kPublished)
    __atomic_store_n(korvil::BumpFillOf(data), static_cast<std::uint32_t>(entry + kSize - data),
                     __ATOMIC_RELEASE);
}

}  // namespace

extern "C" {

void floor_bump_ring(std::uint8_t* region, std::size_t bytes) {
  bumpRegion = region;
  bumpChunks = bytes / kBumpChunk;
}

FLOOR_ALIGNED void floor_bump_1(const void* point, unsigned /*channel*/, std::uint32_t slot0) {
  Bump<1, false>(point, &slot0);
}

FLOOR_ALIGNED void floor_bump_2(const void* point, unsigned /*channel*/, std::uint32_t slot0,
                                std::uint32_t slot1) {
  const std::uint32_t slots[2] = {slot0, slot1};
  Bump<2, false>(point, slots);
}

FLOOR_ALIGNED void floor_bump_published_1(const void* point, unsigned /*channel*/,
                                          std::uint32_t slot0) {
  Bump<1, true>(point, &slot0);
}

FLOOR_ALIGNED void floor_bump_published_2(const void* point, unsigned /*channel*/,
                                          std::uint32_t slot0, std::uint32_t slot1) {
  const std::uint32_t slots[2] = {slot0, slot1};
  Bump<2, true>(point, slots);
}

FloorAllocateEntry floor_allocate = nullptr;

FLOOR_ALIGNED void floor_store_1(const void* point, unsigned /*channel*/, std::uint32_t slot0) {
  Store<1>(point, &slot0);
}

FLOOR_ALIGNED void floor_store_2(const void* point, unsigned /*channel*/, std::uint32_t slot0,
                                 std::uint32_t slot1) {
  const std::uint32_t slots[2] = {slot0, slot1};
  Store<2>(point, slots);
}

FLOOR_ALIGNED void floor_format_2(const void* point, unsigned /*channel*/, int value0,
                                  unsigned value1) {
  char text[256];
  const auto result =
      fmt::format_to_n(text, sizeof text - 1, "Can't register process id {} ({})!", value0, value1);
  const auto length = static_cast<std::uint32_t>(result.out - text);
  text[length] = '\0';
  std::uint8_t* capture = nullptr;
  std::uint8_t* entry = floor_allocate((16 + length + 1 + 3) & ~3u, &capture);
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, text, length + 1);
}
}

// Last in the file, so that the floors above keep their place in the library.
namespace {

// The library's plain value write (its TraceFixed<1>), with or without the tick check.
template <bool kTickMoves>
inline void Value(KorvilBumpWindow& window, KorvilTracePoint* point, unsigned channel,
                  std::uint32_t slot0) {
  constexpr std::uint32_t kSize = KorvilValueEntrySize(4);
  const unsigned plain = __atomic_load_n(&point->plainSize, __ATOMIC_ACQUIRE);
  if (__builtin_expect(((plain ^ kSize) | channel) != 0, 0))
    return korvil_trace_1(point, channel, slot0);
  const std::uint16_t index = __atomic_load_n(&point->index, __ATOMIC_RELAXED);
  const korvil::BumpClaim claim =
      korvil::BumpReserve<kTickMoves>(window, kSize, korvil::BumpTickOf(floor_tick), index);
  std::uint8_t* const entry = claim.entry;
  if (__builtin_expect(entry == nullptr, 0)) return korvil_trace_1(point, channel, slot0);
  korvil::StoreEntryBytes(entry + KORVIL_ENTRY_HEADER_SIZE, &slot0, 4);
  korvil::BumpCommit(claim);
}

}  // namespace

extern "C" {

const std::uint32_t* floor_tick = nullptr;

FLOOR_ALIGNED void floor_value_timed_1(KorvilBumpWindow* window, KorvilTracePoint* point,
                                       unsigned channel, std::uint32_t slot0) {
  Value<true>(*window, point, channel, slot0);
}

FLOOR_ALIGNED void floor_value_untimed_1(KorvilBumpWindow* window, KorvilTracePoint* point,
                                         unsigned channel, std::uint32_t slot0) {
  Value<false>(*window, point, channel, slot0);
}
}
