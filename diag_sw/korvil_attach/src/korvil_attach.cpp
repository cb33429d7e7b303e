// The attach step: one trace buffer per process, with a segmented entry ring.
#include "korvil_attach/korvil_attach.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kernel/event.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_exit.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
#include "korvil_ring.h"

namespace korvil_attach {
namespace detail {
namespace {

Ring ring;
Options attachedOptions;
std::mutex attachMutex;
std::mutex growMutex;
int ringMapping = MAP_PRIVATE;  // how the attach mapped the buffer; new blocks are mapped alike
// The named buffer this process joined, for the reclaim of what killed processes left.
std::uint8_t* sharedBase = nullptr;
layout::Offsets sharedOffsets;
layout::Geometry sharedGeometry;
SharedStatus sharedStatus;
std::string attachError;

struct Writer {
  std::uint8_t* next;
  std::uint8_t* end;
  std::uint8_t* data;  // the segment's first entry
  SegmentHeader* segment;
  std::uint64_t head;   // the first 8 bytes of its entries' header, but for the entry size
  std::uint64_t order;  // the last 8: the low half of the segment's claim number
  std::uint32_t id;
  std::uint32_t count;      // entries handed out from the segment
  std::uint64_t refusedAt;  // 1 + the releases seen when no segment was free; 0 otherwise
  std::uint32_t pid;        // the process, for the segments it claims
};
__thread Writer writer __attribute__((tls_model("initial-exec")));

// Where the fields of an entry's header lie in the two 64-bit words the allocator stores.
constexpr unsigned kWriterShift = 8 * KORVIL_ENTRY_CHANNEL_OFFSET;
constexpr unsigned kSizeShift = 8 * KORVIL_ENTRY_SIZE_OFFSET;
constexpr unsigned kClaimShift = 8 * (KORVIL_ENTRY_CLAIM_OFFSET - KORVIL_ENTRY_EPOCH_OFFSET);
static_assert(KORVIL_ENTRY_EPOCH_OFFSET == 8 && KORVIL_ENTRY_HEADER_SIZE == 16);

// `ending`: the thread gives its last segment up, which advances the epoch. A thread moving on
// to its next segment leaves the epoch alone: its entries keep their order by claim number, and
// the line that every entry reads the epoch from stays unwritten while threads write.
void CloseSegment(Writer& w, bool ending) {
  if (w.segment == nullptr) return;
  // Entries are counted into the segment once it is given up: only then can it be reused.
  __atomic_store_n(&w.segment->count, w.count, __ATOMIC_RELAXED);
  __atomic_store_n(&w.segment->closeNs, layout::MonotonicNs(), __ATOMIC_RELAXED);
  __atomic_store_n(&w.segment->open, 0u, __ATOMIC_RELEASE);
  if (ending) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  __atomic_fetch_add(&ring.control->releases, 1u, __ATOMIC_RELEASE);
  w.segment = nullptr;
  w.next = w.end = w.data = nullptr;
}

// Gives the thread's segment up when the thread ends, so that the ring can reuse it.
struct WriterExit {
  bool armed = false;
  ~WriterExit() {
    if (armed) CloseSegment(writer, true);
  }
};
thread_local WriterExit writerExit;

void Refuse() { __atomic_fetch_add(&ring.control->refused, 1u, __ATOMIC_RELAXED); }

std::uint8_t* AllocateEntry(std::uint32_t size, std::uint8_t** captureSlot);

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
  __atomic_store_n(&segment->slot,
                   std::uint32_t{__atomic_load_n(&korvil_instance.processSlot, __ATOMIC_RELAXED)},
                   __ATOMIC_RELAXED);
  __atomic_store_n(&segment->claimNs, layout::MonotonicNs(), __ATOMIC_RELAXED);
  __atomic_store_n(&segment->closeNs, std::uint64_t{0}, __ATOMIC_RELAXED);
  // A reader that sees any entry written from here on sees the new claim number too.
  __atomic_store_n(&segment->claim, claim, __ATOMIC_RELEASE);
#ifndef KORVIL_ATOMIC_ENTRY_BYTES
  __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  if (starting) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  w.segment = segment;
  w.order = (claim & 0xFFFFFFFFu) << kClaimShift;
  w.count = 0;
  w.data = w.next = reinterpret_cast<std::uint8_t*>(segment) + kSegmentHeaderSize;
  w.end = reinterpret_cast<std::uint8_t*>(segment) + ring.segmentBytes;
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
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     ringMapping | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (block == MAP_FAILED) return false;
  ring.blocks[blocks] = static_cast<std::uint8_t*>(block);
  __atomic_store_n(&ring.count, seen + ring.blockSegments, __ATOMIC_RELEASE);
  __atomic_fetch_add(&ring.control->releases, 1u, __ATOMIC_RELEASE);
  return true;
}

bool Claim(Writer& w) {
  const bool starting = w.segment == nullptr;
  CloseSegment(w, false);
  writerExit.armed = true;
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
      return true;
    }
    if (!Grow(count)) {
      // In a shared buffer a segment may still be marked as owned by a process that was killed.
      if (ring.shared && sharedBase != nullptr &&
          layout::ReclaimSegments(sharedBase, sharedOffsets, sharedGeometry) != 0)
        continue;
      break;
    }
  }
  // Without a segment from here on: the next one it gets starts it again.
  if (!starting) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  w.refusedAt = releases + 1;
  return false;
}

[[gnu::noinline]] std::uint8_t* AllocateInNewSegment(std::uint32_t size) {
  if (size < KORVIL_ENTRY_HEADER_SIZE || size > ring.segmentBytes - kSegmentHeaderSize ||
      !Claim(writer)) {
    Refuse();
    return nullptr;
  }
  return AllocateEntry(size, nullptr);
}

std::uint8_t* AllocateEntry(std::uint32_t size, std::uint8_t** /*captureSlot: the emit path
                                                                 copies the entry there*/) {
  Writer& w = writer;
  std::uint8_t* const entry = w.next;
  if (__builtin_expect(
          static_cast<std::size_t>(w.end - entry) < size || size < KORVIL_ENTRY_HEADER_SIZE, 0))
    return AllocateInNewSegment(size);
  std::uint8_t* const next = entry + size;
  w.next = next;
  ++w.count;
  const std::uint64_t head = w.head | (std::uint64_t{size} << kSizeShift);
  const std::uint64_t order = __atomic_load_n(&ring.control->epoch, __ATOMIC_RELAXED) | w.order;
  korvil::StoreEntryBytes(entry, &head, 8);
  korvil::StoreEntryBytes(entry + KORVIL_ENTRY_EPOCH_OFFSET, &order, 8);
  // A value point of fewer than four bytes fills half its slot: the other half reads as 0.
  if (size >= KORVIL_ENTRY_HEADER_SIZE + 4) {
    const std::uint32_t zero = 0;
    korvil::StoreEntryBytes(entry + KORVIL_ENTRY_HEADER_SIZE, &zero, 4);
  }
  __atomic_store_n(&w.segment->fill, static_cast<std::uint32_t>(next - w.data), __ATOMIC_RELEASE);
  return entry;
}

// A fork waits for a growth in progress, so that the child does not start with the growth lock
// held by a thread it does not have.
void HoldGrowthAtFork() { growMutex.lock(); }
void ReleaseGrowthInParent() { growMutex.unlock(); }

// A forked child starts without a segment: its parent's stays the parent's. Nor does it have
// the parent's process slot or trace thread: its exit must not clear the parent's bit.
void ForgetSegmentInChild() {
  growMutex.unlock();
  writer = Writer{};
  korvil_instance.processSlot = 0;
  korvil_instance.systemHeader = nullptr;
  korvil_instance.processBlock = nullptr;
  korvil_instance.traceThread = nullptr;
  korvil_instance.wakeEvent = nullptr;
}

bool Valid(const Options& o) {
  if (o.labels < KORVIL_LABEL_FIXED_COUNT + o.refPresets.size() ||
      o.messages < KORVIL_MESSAGE_PREDEFINED_COUNT || o.strings > KORVIL_STRING_CAPACITY_MAX ||
      o.strings < KORVIL_STRING_CAPACITY_MIN + (KORVIL_LABEL_NAME_MAX + 2) * o.refPresets.size() ||
      o.segmentBytes < kSegmentHeaderSize + KORVIL_ENTRY_HEADER_SIZE ||
      o.segmentBytes % KORVIL_SECTION_ALIGN != 0 || o.ringBytes < o.segmentBytes ||
      o.ringBytes / o.segmentBytes > 0xFFFFFFFFu / kMaxBlocks)
    return false;
  return o.sizeMask >= KORVIL_ENTRY_HEADER_SIZE && o.maxLevel <= KORVIL_LEVEL_3;
}

// The predefined messages, numbers 1 to 6, in the first message entries.
constexpr const char* kPredefined[] = {
    "### Trace overflow: $D1%d$ item(s) lost",  // KORVIL_MESSAGE_TRACE_OVERFLOW
    "### Message table full",                   // KORVIL_MESSAGE_TABLE_FULL
    "$Indent$",                                 // KORVIL_MESSAGE_INDENT
    "%hu",                                      // KORVIL_MESSAGE_SHORT_VALUE
    "$Time$",                                   // KORVIL_MESSAGE_TIME
    "$Text$",                                   // KORVIL_MESSAGE_TEXT
};
static_assert(sizeof kPredefined / sizeof kPredefined[0] == KORVIL_MESSAGE_PREDEFINED_COUNT);

bool InitMutexes(pthread_mutex_t* const* mutexes) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0;
  for (unsigned i = 0; ok && i < KORVIL_LOCK_COUNT; ++i)
    ok = pthread_mutex_init(mutexes[i], &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

// The trace thread of a process with a slot in a shared buffer: keeps the life sign of its row
// fresh and gives back what killed processes left, until the exit sequence asks it to end.
constexpr DWORD kTraceThreadPeriodMs = 100;
KorvilTraceThread traceThread;
kernel::Event wakeEvent;

void* TraceThreadMain(void* rowAddress) {
  auto* row = static_cast<layout::ProcessRow*>(rowAddress);
  KorvilInstance& instance = korvil_instance;
  while (__atomic_load_n(&instance.terminateRequest, __ATOMIC_ACQUIRE) == 0) {
    __atomic_store_n(&row->lifeSignNs, layout::MonotonicNs(), __ATOMIC_RELAXED);
    layout::ReclaimSlots(sharedBase, sharedOffsets, layout::kStaleLifeSignNs);
    layout::ReclaimSegments(sharedBase, sharedOffsets, sharedGeometry);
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
  if (!ours) {
    __atomic_store_n(&instance.processSlot, std::uint8_t{0}, __ATOMIC_RELEASE);
    __atomic_store_n(&instance.systemHeader, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&instance.processBlock, nullptr, __ATOMIC_RELEASE);
  }
  __atomic_store_n(&instance.threadStopped, std::uint8_t{1}, __ATOMIC_RELEASE);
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

// Takes a slot and its row, hands the blocks to the exit sequence and starts the trace thread.
void JoinProcesses(std::uint8_t* base, const layout::Offsets& offsets) {
  auto* system = reinterpret_cast<layout::SystemHeader*>(base);
  auto* block = reinterpret_cast<layout::ProcessBlock*>(base + offsets.process);
  KorvilInstance& instance = korvil_instance;
  const unsigned slot = TakeSlot(system);
  sharedStatus.slot = slot;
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
  if (slot == 0) return;  // the 65th process writes without a slot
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

  instance.processSlot = static_cast<std::uint8_t>(slot);
  instance.systemHeader = system;
  instance.processBlock = block;
  kernel::CreateEvent(&wakeEvent);
  instance.terminateRequest = 0;
  instance.threadStopped = 0;
  instance.wakeEvent = &wakeEvent;
  // Its signals stay with the process's other threads.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&traceThread.thread, nullptr, TraceThreadMain, &row) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) instance.traceThread = &traceThread;
}

// The header and tables of a new buffer.
void FillTables(const Options& o) {
  KorvilState& s = korvil_state;
  KorvilHeader* header = s.header;
  header->version = o.version;
  header->maxLevel = o.maxLevel;
  header->stringFill = KORVIL_STRING_FIRST;  // 0 to 2 hold nothing, 3 is the empty string

  // The first label holds the predefined messages, the second is "label_overflow".
  s.labelTable[KORVIL_LABEL_PREDEFINED_ENTRY] = {
      korvil_intern_label("$Predefined$", KORVIL_LEVEL_3), 0, KORVIL_LEVEL_3};
  const std::uint8_t overflowLevel = std::min<std::uint8_t>(KORVIL_LEVEL_3, o.maxLevel);
  s.labelTable[KORVIL_LABEL_OVERFLOW_ENTRY] = {
      korvil_intern_label("label_overflow", KORVIL_LEVEL_3), 0, overflowLevel};
  header->labelCount = KORVIL_LABEL_FIXED_COUNT;
  const std::uint16_t predefinedFile = korvil_intern("korvil");
  for (std::size_t i = 0; i < KORVIL_MESSAGE_PREDEFINED_COUNT; ++i)
    s.messageTable[i] = {KORVIL_LABEL_PREDEFINED_ENTRY + 1, predefinedFile,
                         korvil_intern(kPredefined[i]),     0,
                         KORVIL_MESSAGE_NO_LEVEL,           KORVIL_KIND_MESSAGE_NUMBER};
  header->messageCount = static_cast<std::uint16_t>(KORVIL_MESSAGE_PREDEFINED_COUNT);

  // The reference region: channel labels waiting for their module, at the top of the table.
  header->refStart = static_cast<std::uint16_t>(o.labels - o.refPresets.size());
  std::size_t at = header->refStart;
  for (const RefPreset& preset : o.refPresets)
    s.labelTable[at++] = {korvil_intern_label(preset.name.c_str(), layout::kLevelNotSet),
                          static_cast<std::uint8_t>(KORVIL_LABEL_CHANNEL |
                                                    (preset.channel & KORVIL_LABEL_CHANNEL_MASK)),
                          preset.level};
}

void FillSystemHeader(std::uint8_t* base, const layout::Geometry& g, const layout::Offsets& off,
                      const Options& o) {
  layout::WriteHeader(base, g, off);
  auto* h = reinterpret_cast<layout::SystemHeader*>(base);
  h->roundAdd = o.roundAdd;
  h->sizeMask = o.sizeMask;
  h->maxLevel = o.maxLevel;
  h->capture = o.capture ? 1 : 0;
  h->counterRate = 1000000000u;  // the times are nanoseconds of the monotonic clock
  h->createdNs = layout::WallNs();
  h->createdMonoNs = layout::MonotonicNs();
}

// The options a joiner works with: the buffer's own.
Options JoinedOptions(const layout::SystemHeader& h, const Options& asked) {
  Options o = asked;
  o.labels = static_cast<std::uint16_t>(h.labels);
  o.messages = h.messages;
  o.strings = h.strings;
  o.segmentBytes = h.segmentBytes;
  o.ringBytes = h.segmentBytes * h.segments;
  o.maxRingBytes = o.ringBytes;
  o.roundAdd = h.roundAdd;
  o.sizeMask = h.sizeMask;
  o.maxLevel = h.maxLevel;
  o.capture = h.capture != 0;
  o.mutexMode = true;
  o.refPresets.clear();
  return o;
}

bool Fail(const std::string& why) {
  attachError = why;
  return false;
}

bool AttachLocked(const Options& asked) {
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) != 0)
    return Fail("the process is attached already");
  if (!Valid(asked)) return Fail("the trace buffer's options are out of range");
  const bool shared = !asked.bufferName.empty();
  layout::Geometry g;
  g.labels = asked.labels;
  g.messages = asked.messages;
  g.strings = std::max(asked.strings, KORVIL_STRING_CAPACITY_MIN);
  g.segmentBytes = asked.segmentBytes;
  g.segments = static_cast<std::uint32_t>(asked.ringBytes / asked.segmentBytes);
  layout::Offsets off;
  if (!layout::Compute(g, off)) return Fail("the trace buffer's options are out of range");

  std::uint8_t* base = nullptr;
  bool created = true;
  Options o = asked;
  Mapping mapping;
  if (shared) {
    // A shared buffer is sized once, by its creator: it does not grow.
    std::string error;
    if (!CreateOrJoin(asked.bufferName, g, mapping, error)) return Fail(error);
    base = mapping.base;
    created = mapping.created;
    g = mapping.geometry;
    off = mapping.offsets;
    if (!created) o = JoinedOptions(*reinterpret_cast<layout::SystemHeader*>(base), asked);
    o.mutexMode = true;
    o.maxRingBytes = std::size_t{g.segmentBytes} * g.segments;
    ringMapping = MAP_SHARED;
  } else {
    // Shared, so that processes forked after the attach see the same buffer and locks. Touched
    // in full here, so that no write pays for a first touch of its page.
    ringMapping = o.mutexMode ? MAP_SHARED : MAP_PRIVATE;
    void* memory = mmap(nullptr, off.total, PROT_READ | PROT_WRITE,
                        ringMapping | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) return Fail("no memory for the trace buffer");
    base = static_cast<std::uint8_t*>(memory);
  }
  auto* moduleList = new KorvilModule*[o.moduleList == 0 ? 1 : o.moduleList]();
  auto* pointList = new KorvilTracePoint*[o.messages]();

  if (o.mutexMode) {
    pthread_mutex_t* each[KORVIL_LOCK_COUNT];
    for (unsigned i = 0; i < KORVIL_LOCK_COUNT; ++i)
      each[i] = reinterpret_cast<pthread_mutex_t*>(base + off.mutexes + i * layout::kMutexBytes);
    if (created && !InitMutexes(each)) {
      if (shared) {
        shm_unlink(SharedObjectName(o.bufferName).c_str());
        Unmap(mapping);
      } else {
        munmap(base, off.total);
      }
      delete[] moduleList;
      delete[] pointList;
      return Fail("cannot make the trace locks");
    }
    std::copy(each, each + KORVIL_LOCK_COUNT, korvil_instance.lockMutex);
    __atomic_store_n(&korvil_instance.useMutexes, std::uint8_t{1}, __ATOMIC_RELEASE);
  }

  ring.control = reinterpret_cast<RingControl*>(base + off.control);
  if (created) {
    ring.control->epoch = 1;
    ring.control->segments = g.segments;
    ring.control->segmentBytes = g.segmentBytes;
  }
  ring.blocks[0] = base + off.segments;
  ring.blockSegments = g.segments;
  const std::size_t blockBytes = std::size_t{g.segments} * g.segmentBytes;
  ring.maxBlocks = shared ? 1
                          : static_cast<std::uint32_t>(std::clamp<std::size_t>(
                                o.maxRingBytes / blockBytes, 1, kMaxBlocks));
  __atomic_store_n(&ring.count, g.segments, __ATOMIC_RELEASE);
  ring.segmentBytes = g.segmentBytes;
  ring.capture = base + off.capture;
  ring.shared = shared;

  KorvilState& s = korvil_state;
  s.labelCapacity = static_cast<std::uint16_t>(g.labels);
  s.moduleListCapacity = o.moduleList;
  s.messageCapacity = g.messages;
  s.stringCapacity = g.strings;
  s.header = reinterpret_cast<KorvilHeader*>(base + off.header);
  s.labelTable = reinterpret_cast<KorvilLabel*>(base + off.labels);
  s.messageTable = reinterpret_cast<KorvilMessageEntry*>(base + off.messages);
  s.stringArea = reinterpret_cast<char*>(base + off.strings);
  s.moduleList = moduleList;
  s.pointList = pointList;
  s.captureArea = o.capture ? base + off.capture : nullptr;
  s.allocateEntry = AllocateEntry;
  s.roundAdd = o.roundAdd;
  s.sizeMask = o.sizeMask;

  if (created) {
    FillSystemHeader(base, g, off, o);
    FillTables(o);
    // Joiners wait for this mark before they read anything.
    if (shared) {
      MarkReady(mapping);
    } else {
      __atomic_store_n(&reinterpret_cast<layout::SystemHeader*>(base)->ready, layout::kReady,
                       __ATOMIC_RELEASE);
    }
  } else if (o.capture && s.header->captureFill >= KORVIL_CAPTURE_SIZE) {
    s.captureArea = nullptr;
  }

  korvil_label_overflow_module.labelIndex = KORVIL_LABEL_OVERFLOW_ENTRY + 1;
  __atomic_store_n(&korvil_label_overflow_module.levels,
                   &s.labelTable[KORVIL_LABEL_OVERFLOW_ENTRY].level, __ATOMIC_RELEASE);

  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] {
    pthread_atfork(HoldGrowthAtFork, ReleaseGrowthInParent, ForgetSegmentInChild);
  });
  attachedOptions = o;
  sharedStatus = SharedStatus();
  if (shared) {
    sharedBase = base;
    sharedOffsets = off;
    sharedGeometry = g;
    sharedStatus.shared = true;
    sharedStatus.created = created;
    sharedStatus.name = o.bufferName;
    JoinProcesses(base, off);
  }
  attachError.clear();
  __atomic_store_n(&s.initialised, std::uint8_t{1}, __ATOMIC_RELEASE);
  return true;
}

}  // namespace

const Ring& AttachedRing() { return ring; }

}  // namespace detail

bool Attach(const Options& options) {
  std::lock_guard<std::mutex> guard(detail::attachMutex);
  return detail::AttachLocked(options);
}

bool AttachFromEnvironment() {
  const char* name = std::getenv(kTraceVariable);
  if (name == nullptr || *name == 0) return false;
  std::lock_guard<std::mutex> guard(detail::attachMutex);
  if (IsAttached()) return detail::sharedStatus.shared && detail::sharedStatus.name == name;
  Options options;
  options.bufferName = name;
  return detail::AttachLocked(options);
}

const SharedStatus& Shared() { return detail::sharedStatus; }

const std::string& LastError() { return detail::attachError; }

bool EnsureAttached() {
  std::lock_guard<std::mutex> guard(detail::attachMutex);
  return IsAttached() || detail::AttachLocked(Options());
}

bool IsAttached() { return __atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) != 0; }

const Options& AttachedOptions() { return detail::attachedOptions; }

Mark MarkNow() {
  if (!IsAttached()) return Mark{};
  return Mark{__atomic_add_fetch(&detail::ring.control->epoch, 1u, __ATOMIC_ACQ_REL)};
}

AllocatorCounts Counts() {
  if (!IsAttached()) return {};
  return {__atomic_load_n(&detail::ring.control->overwritten, __ATOMIC_ACQUIRE),
          __atomic_load_n(&detail::ring.control->refused, __ATOMIC_ACQUIRE)};
}

}  // namespace korvil_attach
