#include "korvil_process_slot.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kernel/event.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_exit.h"
#include "korvil/korvil_handover.h"
#include "korvil/korvil_instance.h"
#include "korvil_trace_thread.h"

namespace korvil_attach::detail {
namespace {

// The trace thread of a process with a slot in a shared buffer: keeps the life sign of its row
// fresh and gives back what killed processes left, until the exit sequence asks it to end.
constexpr DWORD kTraceThreadPeriodMs = 100;
KorvilTraceThread traceThread;
kernel::Event wakeEvent;

// What the trace thread works on: the process's row and the buffer.
struct Joined {
  layout::ProcessRow* row = nullptr;
  std::uint8_t* base = nullptr;
  layout::Offsets offsets;
  layout::Geometry geometry;
};
Joined joined;

void* TraceThreadMain(void* context) {
  const Joined& j = *static_cast<const Joined*>(context);
  layout::ProcessRow* row = j.row;
  while (!korvil_handover_thread_to_end()) {
    __atomic_store_n(&row->lifeSignNs, layout::MonotonicNs(), __ATOMIC_RELAXED);
    layout::ReclaimSlots(j.base, j.offsets, layout::kStaleLifeSignNs);
    layout::ReclaimSegments(j.base, j.offsets, j.geometry);
    kernel::WaitForSingleObject(&wakeEvent, kTraceThreadPeriodMs);
  }
  // The row goes before the exit sequence clears the bit, so no one takes it for stale. A row
  // that no longer holds this process's pid went to another process: neither it nor the masks
  // are this process's to clear.
  std::uint32_t live = layout::kRowLive;
  const bool ours =
      __atomic_load_n(&row->pid, __ATOMIC_ACQUIRE) == static_cast<std::uint32_t>(getpid()) &&
      __atomic_compare_exchange_n(&row->state, &live, layout::kRowLeft, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_RELAXED);
  if (!ours) korvil_handover_slot_lost();
  korvil_handover_thread_ended();
  return nullptr;
}

// The lowest free slot 1..64 of the system mask, taken with a compare-and-exchange; 0 when all
// 64 are taken.
unsigned TakeSlot(layout::SystemHeader* system) {
  auto* mask = reinterpret_cast<std::uint64_t*>(system->processMask);
  std::uint64_t seen = __atomic_load_n(mask, __ATOMIC_ACQUIRE);
  while (seen != ~std::uint64_t{0}) {
    const unsigned bit = static_cast<unsigned>(__builtin_ctzll(~seen));
    if (__atomic_compare_exchange_n(mask, &seen, seen | std::uint64_t{1} << bit, false,
                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      return bit + 1;
  }
  return 0;
}

}  // namespace

unsigned JoinProcesses(std::uint8_t* base, const layout::Offsets& offsets,
                       const layout::Geometry& geometry) {
  auto* system = reinterpret_cast<layout::SystemHeader*>(base);
  auto* block = reinterpret_cast<layout::ProcessBlock*>(base + offsets.process);
  const KorvilInstance& instance = korvil_instance;
  const unsigned slot = TakeSlot(system);
  layout::ProcessRow mine{};
  mine.pid = static_cast<std::uint32_t>(getpid());
  mine.instance = instance.instanceNumber;
  std::memcpy(mine.name, instance.processName,
              std::min(sizeof mine.name - 1, strnlen(instance.processName, sizeof mine.name)));
  mine.startNs = layout::WallNs();
  mine.startTicks = layout::ProcessStartTicks(mine.pid);
  mine.lifeSignNs = layout::MonotonicNs();
  mine.state = layout::kRowLeft;
  const std::uint64_t next = __atomic_fetch_add(&block->historyNext, 1u, __ATOMIC_ACQ_REL);
  block->history[next % layout::kHistoryRows] = mine;
  if (slot == 0) return 0;  // the 65th process writes without a slot
  layout::ProcessRow& row = block->rows[slot - 1];
  __atomic_store_n(&row.state, layout::kRowFree, __ATOMIC_RELEASE);
  row.pid = mine.pid;
  row.instance = mine.instance;
  std::memcpy(row.name, mine.name, sizeof row.name);
  row.startNs = mine.startNs;
  row.startTicks = mine.startTicks;
  row.lifeSignNs = mine.lifeSignNs;
  __atomic_store_n(&row.state, layout::kRowLive, __ATOMIC_RELEASE);
  __atomic_fetch_or(&block->mask, std::uint64_t{1} << (slot - 1), __ATOMIC_ACQ_REL);
  // A process arriving after the last one left starts the buffer's life again.
  __atomic_fetch_and(&system->flags, ~KORVIL_SYSTEM_TERMINATE_FLAG, __ATOMIC_ACQ_REL);

  korvil_handover_slot(static_cast<std::uint8_t>(slot), system, block);
  kernel::CreateEvent(&wakeEvent);
  korvil_handover_thread_starting(&wakeEvent);
  joined = {&row, base, offsets, geometry};
  const bool started = StartTraceThread(traceThread, TraceThreadMain, &joined);
  korvil_handover_thread_started(started ? &traceThread : nullptr);
  return slot;
}

}  // namespace korvil_attach::detail
