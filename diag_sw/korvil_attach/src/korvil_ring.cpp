// The ring allocator: hands out entries of the attached ring's segments to writer threads, and
// grows the ring while every segment is owned. It is of the bump kind (korvil/korvil_bump.h): a
// writer's position in its segment lives in the facility's bump window of the thread, from
// which the emit path takes entries itself while the window has room.
#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "halvek/IQelWinAPIWrapper.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_bump.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_handover.h"
#include "korvil_ring.h"
#include "korvil_thread_end.h"
#include "korvil_ticker.h"

namespace korvil_attach::detail {
namespace {

Ring ring;
std::mutex growMutex;
RingSetUp setUp;  // how the attach set the ring up: the growth's calls, the shared reclaim

// What a writer keeps beside its bump window (the segment's free bytes, its entries' header
// words, the count of entries handed out).
struct Writer {
  SegmentHeader* segment;
  std::uint32_t id;
  std::uint64_t head;        // the first 8 bytes of its entries' header, but for the entry size
  std::uint64_t refusedAt;   // 1 + the releases seen when no segment was free; 0 otherwise
  std::uint32_t pid;         // the process, for the segments it claims
  std::uint32_t ownMarks;    // marks in a row that moved the tick themselves (no ticker awake)
  std::uint64_t ownSinceNs;  // the time of the first of them
};
__thread Writer writer __attribute__((tls_model("initial-exec")));

// Where the fields of an entry's header lie in the two 64-bit words the allocator stores.
constexpr unsigned kWriterShift = 8 * KORVIL_ENTRY_CHANNEL_OFFSET;
constexpr unsigned kClaimShift = 8 * (KORVIL_ENTRY_CLAIM_OFFSET - KORVIL_ENTRY_EPOCH_OFFSET);
static_assert(KORVIL_ENTRY_EPOCH_OFFSET == 8 && KORVIL_ENTRY_HEADER_SIZE == 16);
// The process's tick (korvil_bump_tick()), which the ticker moves.
std::uint32_t* tick = nullptr;

void EndWriter();
void EndSegment(void* segment);
constexpr ThreadEndCalls kThreadEnd{EndWriter, EndSegment};

// `ending`: the thread gives its last segment up, which advances the epoch. A thread moving on
// to its next segment leaves the epoch alone: its entries keep their order by claim number, and
// the line that every entry reads the epoch from stays unwritten while threads write.
void GiveBack(SegmentHeader* segment, std::uint32_t count, bool ending) {
  // Entries are counted into the segment once it is given up: only then can it be reused.
  __atomic_store_n(&segment->count, count, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->closeNs, layout::MonotonicNs(), __ATOMIC_RELAXED);
  __atomic_store_n(&segment->open, 0u, __ATOMIC_RELEASE);
  if (ending) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  __atomic_fetch_add(&ring.control->releases, 1u, __ATOMIC_RELEASE);
}

void CloseSegment(Writer& w, bool ending) {
  if (w.segment == nullptr) return;
  KorvilBumpWindow& window = *korvil_bump_window();
  GiveBack(w.segment, korvil::BumpCount(window), ending);
  w.segment = nullptr;
  window = KorvilBumpWindow{};
  DisarmThreadEnd();
}

// Gives the thread's segment up when the thread ends, so that the ring can reuse it.
void EndWriter() { CloseSegment(writer, true); }

// The same from the segment alone, where the thread's own state is gone by its end: its entries
// are counted from its fill, which covers every entry handed out (time marks are none).
void EndSegment(void* held) {
  auto* const segment = static_cast<SegmentHeader*>(held);
  const auto* const data = reinterpret_cast<const std::uint8_t*>(segment) + kSegmentHeaderSize;
  std::uint32_t count = 0;
  WalkEntries(
      data, __atomic_load_n(&segment->fill, __ATOMIC_ACQUIRE),
      [&](std::uint32_t at, std::uint32_t size) { count += !KorvilIsTimeMark(data + at, size); });
  GiveBack(segment, count, true);
}

void Refuse() { __atomic_fetch_add(&ring.control->refused, 1u, __ATOMIC_RELAXED); }

// Makes a free segment, whose open flag the caller has just set, the writer's own. `starting`:
// the writer has no segment before this one, which advances the epoch.
void Take(Writer& w, SegmentHeader* segment, std::uint64_t claim, bool starting) {
  // Other processes' trace threads and viewers read these fields while the writer sets them.
  const std::uint64_t previous = __atomic_load_n(&segment->claim, __ATOMIC_RELAXED);
  const std::uint32_t held = __atomic_load_n(&segment->count, __ATOMIC_RELAXED);
  if (previous != 0)
    __atomic_fetch_add(&ring.control->overwritten, std::uint64_t{held}, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->prevCount, previous != 0 ? held : 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->prevClaim, previous, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->fill, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&segment->count, 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->writer, w.id, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->pid, w.pid, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->slot, std::uint32_t{korvil_handover_current_slot()}, __ATOMIC_RELAXED);
  // The claim time is the segment's first time mark: the tick is read before the clock, so an
  // entry that sees the same tick was written after that time.
  const std::uint32_t seen = korvil::BumpTickOf(tick);
  __atomic_store_n(&segment->claimNs, layout::MonotonicNs(), __ATOMIC_RELAXED);
  __atomic_store_n(&segment->closeNs, std::uint64_t{0}, __ATOMIC_RELAXED);
  // A reader that sees any entry written from here on sees the new claim number too.
  __atomic_store_n(&segment->claim, claim, __ATOMIC_RELEASE);
#ifndef KORVIL_ATOMIC_ENTRY_BYTES
  __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  if (starting) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  // A claim is a time mark: the ticker stays awake while writers stamp the tick.
  if (!NoteTimeMark()) __atomic_fetch_add(tick, 1u, __ATOMIC_RELAXED);
  w.segment = segment;
  KorvilBumpWindow& window = *korvil_bump_window();
  window.head = w.head;
  window.order = (claim & 0xFFFFFFFFu) << kClaimShift;
  window.tick = seen;
  window.epoch = &ring.control->epoch;
  window.data = reinterpret_cast<std::uint8_t*>(segment) + kSegmentHeaderSize;
  window.room = static_cast<std::uint32_t>(ring.segmentBytes - kSegmentHeaderSize);
  window.place = 0;
}

// The next free segment in claim order among the first `count`, passing over owned ones.
bool ClaimFree(Writer& w, std::uint32_t count, bool starting) {
  for (std::uint32_t tried = 0; tried < count; ++tried) {
    const std::uint64_t claim = __atomic_add_fetch(&ring.control->nextClaim, 1u, __ATOMIC_RELAXED);
    SegmentHeader* segment = ring.Segment(static_cast<std::uint32_t>((claim - 1) % count));
    if (__atomic_load_n(&segment->open, __ATOMIC_RELAXED) != 0) continue;
    std::uint32_t closed = 0;
    if (!__atomic_compare_exchange_n(&segment->open, &closed, 1u, false, __ATOMIC_ACQUIRE,
                                     __ATOMIC_RELAXED))
      continue;
    Take(w, segment, claim, starting);
    return true;
  }
  return false;
}

// Adds a block of segments when every one of the `seen` segments is owned. False when the ring
// is at its largest or no memory is left.
bool Grow(std::uint32_t seen) {
  std::lock_guard<std::mutex> guard(growMutex);
  if (ring.Count() != seen) return true;  // another writer grew it meanwhile
  const std::uint32_t blocks = seen / ring.blockSegments;
  if (blocks >= ring.maxBlocks) return false;
  const std::size_t bytes = std::size_t{ring.blockSegments} * ring.segmentBytes;
  void* block = setUp.system->MapAnonymousMemory(bytes, setUp.sharedMapping);
  if (block == nullptr) return false;
  ring.blocks[blocks] = static_cast<std::uint8_t*>(block);
  __atomic_store_n(&ring.count, seen + ring.blockSegments, __ATOMIC_RELEASE);
  __atomic_fetch_add(&ring.control->releases, 1u, __ATOMIC_RELEASE);
  return true;
}

bool Claim(Writer& w) {
  const bool starting = w.segment == nullptr;
  ArmThreadEnd(kThreadEnd, w.segment);
  CloseSegment(w, false);
  if (w.id == 0) {
    w.id = __atomic_fetch_add(&ring.control->writers, 1u, __ATOMIC_RELAXED) % kWriterMask + 1;
    w.head = std::uint64_t{w.id} << kWriterShift;
    w.pid = static_cast<std::uint32_t>(getpid());
  }
  // A writer that found nothing free looks again only once a segment was given back.
  const std::uint64_t releases = __atomic_load_n(&ring.control->releases, __ATOMIC_ACQUIRE);
  if (w.refusedAt == releases + 1) return false;
  for (;;) {
    const std::uint32_t count = ring.Count();
    if (ClaimFree(w, count, starting)) {
      w.refusedAt = 0;
      ArmThreadEnd(kThreadEnd, w.segment);
      return true;
    }
    if (!Grow(count)) {
      // In a shared buffer a segment may still be marked as owned by a process that was killed.
      if (ring.shared && setUp.sharedBase != nullptr &&
          layout::ReclaimSegments(setUp.sharedBase, setUp.sharedOffsets, setUp.sharedGeometry) != 0)
        continue;
      break;
    }
  }
  // Without a segment from here on: the next one it gets starts it again.
  if (!starting) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  w.refusedAt = releases + 1;
  return false;
}

// Once the tick has moved since the thread's last time mark: drops the next mark and takes the
// entry of `size` bytes after it. Null when the tick has not moved, or the window has no room for
// both (the segment that the entry then goes to has its claim time instead).
std::uint8_t* MarkThenAllocate(KorvilBumpWindow& w, std::uint32_t size) {
  // The tick before the clock, as at a claim.
  const std::uint32_t seen = korvil::BumpTickOf(tick);
  if (w.data == nullptr || seen == w.tick) return nullptr;
  w.tick = seen;
  if (std::size_t{w.room} - korvil::BumpOffset(w) < KORVIL_TIME_MARK_SIZE + std::size_t{size})
    return nullptr;
  const std::uint64_t nowNs = layout::MonotonicNs();
  const korvil::BumpClaim claim = korvil::BumpReserve<false>(w, KORVIL_TIME_MARK_SIZE, seen);
  w.place -= korvil::kBumpCountOne;  // a mark is no entry of the segment's count
  korvil::StoreEntryBytes(claim.entry + KORVIL_ENTRY_HEADER_SIZE, &nowNs, sizeof nowNs);
  korvil::BumpCommit(claim);
  const std::uint16_t index = KORVIL_TIME_MARK_INDEX;
  korvil::PublishEntryBytes(claim.entry + KORVIL_ENTRY_INDEX_OFFSET, &index, 2);
  // With no ticker awake every entry marks its own time: the next one finds the tick moved. A
  // thread that marks fast so wakes the ticker, so that a burst reads the clock a segment at a
  // time again.
  Writer& me = writer;
  if (NoteTimeMark()) {
    me.ownMarks = 0;
  } else {
    __atomic_fetch_add(tick, 1u, __ATOMIC_RELAXED);
    if (me.ownMarks++ == 0) {
      me.ownSinceNs = nowNs;
    } else if (me.ownMarks == kHurryMarks) {
      if (nowNs - me.ownSinceNs < std::uint64_t{KORVIL_TICK_MS} * 1000000u) HurryTicker();
      me.ownMarks = 0;
    }
  }
  return korvil::BumpEntry<false>(w, size, seen);
}

[[gnu::noinline]] std::uint8_t* AllocateInNewSegment(std::uint32_t size) {
  if (std::uint8_t* entry = MarkThenAllocate(*korvil_bump_window(), size)) return entry;
  if (size < KORVIL_ENTRY_HEADER_SIZE || size > ring.segmentBytes - kSegmentHeaderSize ||
      !Claim(writer)) {
    Refuse();
    return nullptr;
  }
  return AllocateEntry(size, nullptr);
}

}  // namespace

std::uint8_t* AllocateEntry(std::uint32_t size, std::uint8_t** /*captureSlot: the emit path
                                                                 copies the entry there*/) {
  std::uint8_t* const entry =
      korvil::BumpEntry(*korvil_bump_window(), size, korvil::BumpTickOf(tick));
  if (__builtin_expect(entry == nullptr, 0)) return AllocateInNewSegment(size);
  return entry;
}

void HoldGrowth() { growMutex.lock(); }
void ReleaseGrowth() { growMutex.unlock(); }
void ForgetWriterInChild() {
  growMutex.unlock();
  ForgetTickerInChild();
  writer = Writer{};
  *korvil_bump_window() = KorvilBumpWindow{};
}

void SetUpRing(const RingSetUp& given) {
  setUp = given;
  ring.control = given.control;
  if (given.created) {
    ring.control->epoch = 1;
    ring.control->segments = given.blockSegments;
    ring.control->segmentBytes = given.segmentBytes;
  }
  ring.blocks[0] = given.first;
  ring.blockSegments = given.blockSegments;
  ring.maxBlocks = given.maxBlocks;
  __atomic_store_n(&ring.count, given.blockSegments, __ATOMIC_RELEASE);
  ring.segmentBytes = given.segmentBytes;
  ring.capture = given.capture;
  ring.shared = given.shared;
  tick = korvil_bump_tick();
  StartTicker(tick);
}

const Ring& AttachedRing() { return ring; }

}  // namespace korvil_attach::detail
