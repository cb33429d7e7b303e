// What a process killed while attached leaves behind: its slot in the masks and the segment it
// was writing. The joiners, the trace threads and the viewer give both back. Whether a process is
// gone, and when it started, each platform tells in korvil_processes.cpp.
#include "korvil_attach/korvil_layout.h"
#include "korvil_ring.h"

namespace korvil_attach::layout {
namespace {

// Entries of a segment's first `fill` bytes, walked by their sizes; time marks are none, as the
// ring counts them.
std::uint32_t CountEntries(const std::uint8_t* data, std::uint32_t fill) {
  std::uint32_t count = 0;
  detail::WalkEntries(data, fill, [&](std::uint32_t at, std::uint32_t size) {
    count += !KorvilIsTimeMark(data + at, size);
  });
  return count;
}

void ClearBit(std::uint64_t* mask, unsigned bit) {
  __atomic_fetch_and(mask, ~(std::uint64_t{1} << bit), __ATOMIC_ACQ_REL);
}

}  // namespace

unsigned ReclaimSegments(std::uint8_t* base, const Offsets& offsets, const Geometry& geometry) {
  unsigned freed = 0;
  auto* control = reinterpret_cast<RingControl*>(base + offsets.control);
  const std::size_t room = geometry.segmentBytes - kSegmentHeaderBytes;
  for (std::uint32_t i = 0; i < geometry.segments; ++i) {
    auto* segment =
        reinterpret_cast<SegmentHeader*>(base + offsets.segments + i * geometry.segmentBytes);
    if (__atomic_load_n(&segment->open, __ATOMIC_ACQUIRE) == 0) continue;
    const std::uint32_t pid = __atomic_load_n(&segment->pid, __ATOMIC_RELAXED);
    if (!ProcessGone(pid)) continue;
    std::uint32_t fill = __atomic_load_n(&segment->fill, __ATOMIC_ACQUIRE);
    if (fill > room) fill = static_cast<std::uint32_t>(room);
    __atomic_store_n(
        &segment->count,
        CountEntries(reinterpret_cast<std::uint8_t*>(segment) + kSegmentHeaderBytes, fill),
        __ATOMIC_RELAXED);
    __atomic_store_n(&segment->closeNs, MonotonicNs(), __ATOMIC_RELAXED);
    std::uint32_t open = 1;
    if (__atomic_compare_exchange_n(&segment->open, &open, 0u, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_RELAXED)) {
      __atomic_fetch_add(&control->releases, 1u, __ATOMIC_RELEASE);
      ++freed;
    }
  }
  return freed;
}

unsigned ReclaimSlots(std::uint8_t* base, const Offsets& offsets, std::uint64_t staleAfterNs) {
  unsigned freed = 0;
  auto* system = reinterpret_cast<SystemHeader*>(base);
  auto* block = reinterpret_cast<ProcessBlock*>(base + offsets.process);
  auto* mask = reinterpret_cast<std::uint64_t*>(system->processMask);
  const std::uint64_t taken = LoadMask(mask);
  const std::uint64_t now = MonotonicNs();
  for (unsigned bit = 0; bit < kProcessSlots; ++bit) {
    if ((taken >> bit & 1u) == 0) continue;
    ProcessRow& row = block->rows[bit];
    // A row is filled by its new owner after the bit: one not live yet is left alone.
    if (__atomic_load_n(&row.state, __ATOMIC_ACQUIRE) != kRowLive) continue;
    const std::uint32_t pid = __atomic_load_n(&row.pid, __ATOMIC_RELAXED);
    const std::uint64_t sign = __atomic_load_n(&row.lifeSignNs, __ATOMIC_RELAXED);
    const bool stale = staleAfterNs != 0 && now > sign && now - sign > staleAfterNs;
    if (!ProcessGone(pid)) {
      // A live pid keeps its slot unless it is no longer the process that joined.
      const std::uint64_t joined = __atomic_load_n(&row.startTicks, __ATOMIC_RELAXED);
      if (!stale || joined == 0) continue;
      const std::uint64_t started = ProcessStartTicks(pid);
      if (started == 0 || started == joined) continue;
    }
    std::uint32_t live = kRowLive;
    if (!__atomic_compare_exchange_n(&row.state, &live, kRowLeft, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_RELAXED))
      continue;
    ClearBit(&block->mask, bit);
    ClearBit(mask, bit);
    ++freed;
  }
  return freed;
}

}  // namespace korvil_attach::layout
