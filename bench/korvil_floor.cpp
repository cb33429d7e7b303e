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
struct BumpWindow {
  std::uint8_t* next;
  std::uint8_t* end;
};
// The thread's position, reached as the library's points reach their thread's bump window.
#ifdef _WIN32
ThreadSlot<BumpWindow> bumpSlot;
inline BumpWindow& ThreadBump() { return bumpSlot.Get(); }
inline BumpWindow& OwnBump() { return bumpSlot.Own(); }
#else
__thread BumpWindow bump __attribute__((tls_model("initial-exec")));
inline BumpWindow& ThreadBump() { return bump; }
inline BumpWindow& OwnBump() { return bump; }
#endif

[[gnu::noinline]] std::uint8_t* BumpNewChunk(std::uint32_t size) {
  const std::size_t chunk = bumpNextChunk.fetch_add(1, std::memory_order_relaxed) % bumpChunks;
  std::uint8_t* entry = bumpRegion + chunk * kBumpChunk;
  BumpWindow& own = OwnBump();
  own.end = entry + kBumpChunk;
  own.next = entry + size;
  return entry;
}

// The same bump store, and then the one store a reader of the ring needs to see the entry: the
// release store of the chunk's fill, which a header before the chunk's first entry holds, as the
// ring's segments hold theirs.
struct PublishedWindow {
  std::uint8_t* next;
  std::uint8_t* end;
  std::uint8_t* data;  // the chunk's first entry, behind its header
};
#ifdef _WIN32
ThreadSlot<PublishedWindow> publishedSlot;
inline PublishedWindow& ThreadPublished() { return publishedSlot.Get(); }
inline PublishedWindow& OwnPublished() { return publishedSlot.Own(); }
#else
__thread PublishedWindow published __attribute__((tls_model("initial-exec")));
inline PublishedWindow& ThreadPublished() { return published; }
inline PublishedWindow& OwnPublished() { return published; }
#endif

[[gnu::noinline]] std::uint8_t* PublishedNewChunk(std::uint32_t size) {
  const std::size_t chunk = bumpNextChunk.fetch_add(1, std::memory_order_relaxed) % bumpChunks;
  std::uint8_t* const data = bumpRegion + chunk * kBumpChunk + sizeof(KorvilSegmentHeader);
  PublishedWindow& own = OwnPublished();
  own.data = data;
  own.end = data - sizeof(KorvilSegmentHeader) + kBumpChunk;
  own.next = data + size;
  return data;
}

template <unsigned N>
inline void Bump(const void* point, const std::uint32_t* slots) {
  constexpr std::uint32_t kSize = 16 + 4 * N;
  BumpWindow& window = ThreadBump();
  std::uint8_t* entry = window.next;
  if (__builtin_expect(static_cast<std::size_t>(window.end - entry) < kSize, 0)) {
    entry = BumpNewChunk(kSize);
  } else {
    window.next = entry + kSize;
  }
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, slots, 4 * N);
}

template <unsigned N>
inline void BumpPublished(const void* point, const std::uint32_t* slots) {
  constexpr std::uint32_t kSize = 16 + 4 * N;
  PublishedWindow& window = ThreadPublished();
  std::uint8_t* entry = window.next;
  std::uint8_t* data = window.data;
  if (__builtin_expect(static_cast<std::size_t>(window.end - entry) < kSize, 0)) {
    entry = PublishedNewChunk(kSize);
    data = entry;
  } else {
    window.next = entry + kSize;
  }
  const std::uint64_t header[2] = {reinterpret_cast<std::uintptr_t>(point) & 0xFFFF, 0};
  std::memcpy(entry, header, 16);
  std::memcpy(entry + 16, slots, 4 * N);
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
  Bump<1>(point, &slot0);
}

FLOOR_ALIGNED void floor_bump_2(const void* point, unsigned /*channel*/, std::uint32_t slot0,
                                std::uint32_t slot1) {
  const std::uint32_t slots[2] = {slot0, slot1};
  Bump<2>(point, slots);
}

FLOOR_ALIGNED void floor_bump_published_1(const void* point, unsigned /*channel*/,
                                          std::uint32_t slot0) {
  BumpPublished<1>(point, &slot0);
}

FLOOR_ALIGNED void floor_bump_published_2(const void* point, unsigned /*channel*/,
                                          std::uint32_t slot0, std::uint32_t slot1) {
  const std::uint32_t slots[2] = {slot0, slot1};
  BumpPublished<2>(point, slots);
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
