// The attach step: one trace buffer per process, with a segmented entry ring.
#include "korvil_attach/korvil_attach.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "korvil_ring.h"

namespace korvil_attach {
namespace detail {
namespace {

Ring ring;
Options attachedOptions;
std::mutex attachMutex;
std::mutex growMutex;
int ringMapping = MAP_PRIVATE;  // how the attach mapped the buffer; new blocks are mapped alike

struct Writer {
  std::uint8_t* next;
  std::uint8_t* end;
  std::uint8_t* data;  // the segment's first entry
  SegmentHeader* segment;
  std::uint64_t head;   // the writer's number in bits 16-26 (the entry size goes in bits 32-47)
  std::uint64_t order;  // the low half of the segment's claim number in bits 32-63
  std::uint32_t id;
  std::uint32_t count;      // entries handed out from the segment
  std::uint64_t refusedAt;  // 1 + the releases seen when no segment was free; 0 otherwise
};
__thread Writer writer __attribute__((tls_model("initial-exec")));

// `ending`: the thread gives its last segment up, which advances the epoch. A thread moving on
// to its next segment leaves the epoch alone: its entries keep their order by claim number, and
// the line that every entry reads the epoch from stays unwritten while threads write.
void CloseSegment(Writer& w, bool ending) {
  if (w.segment == nullptr) return;
  // Entries are counted into the segment once it is given up: only then can it be reused.
  __atomic_store_n(&w.segment->count, w.count, __ATOMIC_RELAXED);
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
  if (segment->claim != 0)
    __atomic_fetch_add(&ring.control->overwritten, std::uint64_t{segment->count}, __ATOMIC_RELAXED);
  __atomic_store_n(&segment->fill, 0u, __ATOMIC_RELEASE);
  __atomic_store_n(&segment->count, 0u, __ATOMIC_RELAXED);
  segment->writer = w.id;
  // A reader that sees any entry written from here on sees the new claim number too.
  __atomic_store_n(&segment->claim, claim, __ATOMIC_RELEASE);
#ifndef KORVIL_ATOMIC_ENTRY_BYTES
  __atomic_thread_fence(__ATOMIC_RELEASE);
#endif
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  if (starting) __atomic_fetch_add(&ring.control->epoch, 1u, __ATOMIC_RELAXED);
  w.segment = segment;
  w.order = (claim & 0xFFFFFFFFu) << 32;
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
    w.head = std::uint64_t{w.id} << 16;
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
    if (!Grow(count)) break;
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
  const std::uint64_t head = w.head | (std::uint64_t{size} << 32);
  const std::uint64_t order = __atomic_load_n(&ring.control->epoch, __ATOMIC_RELAXED) | w.order;
  korvil::StoreEntryBytes(entry, &head, 8);
  korvil::StoreEntryBytes(entry + 8, &order, 8);
  __atomic_store_n(&w.segment->fill, static_cast<std::uint32_t>(next - w.data), __ATOMIC_RELEASE);
  return entry;
}

// A fork waits for a growth in progress, so that the child does not start with the growth lock
// held by a thread it does not have.
void HoldGrowthAtFork() { growMutex.lock(); }
void ReleaseGrowthInParent() { growMutex.unlock(); }

// A forked child starts without a segment: its parent's stays the parent's.
void ForgetSegmentInChild() {
  growMutex.unlock();
  writer = Writer{};
}

std::size_t AlignUp(std::size_t value, std::size_t to) { return (value + to - 1) / to * to; }

bool Valid(const Options& o) {
  if (o.labels < 2 + o.refPresets.size() || o.messages < KORVIL_MESSAGE_PREDEFINED_COUNT ||
      o.strings > KORVIL_STRING_CAPACITY_MAX ||
      o.strings < 256 + (KORVIL_LABEL_NAME_MAX + 2) * o.refPresets.size() ||
      o.segmentBytes < kSegmentHeaderSize + KORVIL_ENTRY_HEADER_SIZE || o.segmentBytes % 64 != 0 ||
      o.ringBytes < o.segmentBytes || o.ringBytes / o.segmentBytes > 0xFFFFFFFFu / kMaxBlocks)
    return false;
  return o.sizeMask >= KORVIL_ENTRY_HEADER_SIZE;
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
// The level byte of a waiting channel label's name: above 9, so its module sets it.
constexpr std::uint8_t kLevelNotSet = 0x7F;

bool InitMutexes(pthread_mutex_t* mutexes) {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) != 0) return false;
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0;
  for (unsigned i = 0; ok && i < KORVIL_LOCK_COUNT; ++i)
    ok = pthread_mutex_init(&mutexes[i], &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  return ok;
}

bool AttachLocked(const Options& o) {
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) != 0 || !Valid(o)) return false;
  const std::size_t labelsAt = sizeof(KorvilHeader);
  const std::size_t messagesAt = labelsAt + std::size_t{o.labels} * sizeof(KorvilLabel);
  const std::size_t stringsAt = messagesAt + std::size_t{o.messages} * sizeof(KorvilMessageEntry);
  const std::size_t captureAt = AlignUp(stringsAt + o.strings, 64);
  const std::size_t mutexesAt = captureAt + KORVIL_CAPTURE_SIZE;
  const std::size_t controlAt =
      AlignUp(mutexesAt + KORVIL_LOCK_COUNT * sizeof(pthread_mutex_t), 64);
  const std::size_t segments = o.ringBytes / o.segmentBytes;
  const std::size_t segmentsAt = AlignUp(controlAt + sizeof(RingControl), 64);
  const std::size_t total = segmentsAt + segments * o.segmentBytes;
  // Shared, so that processes forked after the attach see the same buffer and locks. Touched
  // in full here, so that no write pays for a first touch of its page.
  ringMapping = o.mutexMode ? MAP_SHARED : MAP_PRIVATE;
  void* memory = mmap(nullptr, total, PROT_READ | PROT_WRITE,
                      ringMapping | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) return false;
  auto* base = static_cast<std::uint8_t*>(memory);
  auto* moduleList = new KorvilModule*[o.moduleList == 0 ? 1 : o.moduleList]();
  auto* pointList = new KorvilTracePoint*[o.messages]();

  if (o.mutexMode) {
    auto* mutexes = reinterpret_cast<pthread_mutex_t*>(base + mutexesAt);
    if (!InitMutexes(mutexes)) {
      munmap(memory, total);
      delete[] moduleList;
      delete[] pointList;
      return false;
    }
    for (unsigned i = 0; i < KORVIL_LOCK_COUNT; ++i) korvil_instance.lockMutex[i] = &mutexes[i];
    __atomic_store_n(&korvil_instance.useMutexes, std::uint8_t{1}, __ATOMIC_RELEASE);
  }

  ring.control = reinterpret_cast<RingControl*>(base + controlAt);
  ring.control->epoch = 1;
  ring.control->segments = static_cast<std::uint32_t>(segments);
  ring.control->segmentBytes = o.segmentBytes;
  ring.blocks[0] = base + segmentsAt;
  ring.blockSegments = static_cast<std::uint32_t>(segments);
  const std::size_t blockBytes = segments * o.segmentBytes;
  ring.maxBlocks = static_cast<std::uint32_t>(
      std::clamp<std::size_t>(o.maxRingBytes / blockBytes, 1, kMaxBlocks));
  __atomic_store_n(&ring.count, static_cast<std::uint32_t>(segments), __ATOMIC_RELEASE);
  ring.segmentBytes = o.segmentBytes;
  ring.capture = base + captureAt;

  KorvilState& s = korvil_state;
  s.labelCapacity = o.labels;
  s.moduleListCapacity = o.moduleList;
  s.messageCapacity = o.messages;
  s.stringCapacity = o.strings;
  s.header = reinterpret_cast<KorvilHeader*>(base);
  s.labelTable = reinterpret_cast<KorvilLabel*>(base + labelsAt);
  s.messageTable = reinterpret_cast<KorvilMessageEntry*>(base + messagesAt);
  s.stringArea = reinterpret_cast<char*>(base + stringsAt);
  s.moduleList = moduleList;
  s.pointList = pointList;
  s.captureArea = o.capture ? base + captureAt : nullptr;
  s.allocateEntry = AllocateEntry;
  s.roundAdd = o.roundAdd;
  s.sizeMask = o.sizeMask;

  KorvilHeader* header = s.header;
  header->version = o.version;
  header->maxLevel = o.maxLevel;
  header->stringFill = 4;  // offsets 0 to 2 hold nothing, offset 3 is the empty string

  // The first label holds the predefined messages, the second is "label_overflow".
  s.labelTable[KORVIL_LABEL_PREDEFINED_ENTRY] = {
      korvil_intern_label("$Predefined$", KORVIL_LEVEL_3), 0, KORVIL_LEVEL_3};
  const std::uint8_t overflowLevel = std::min<std::uint8_t>(KORVIL_LEVEL_3, o.maxLevel);
  s.labelTable[KORVIL_LABEL_OVERFLOW_ENTRY] = {
      korvil_intern_label("label_overflow", KORVIL_LEVEL_3), 0, overflowLevel};
  header->labelCount = 2;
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
    s.labelTable[at++] = {korvil_intern_label(preset.name.c_str(), kLevelNotSet),
                          static_cast<std::uint8_t>(KORVIL_LABEL_CHANNEL |
                                                    (preset.channel & KORVIL_LABEL_CHANNEL_MASK)),
                          preset.level};

  korvil_label_overflow_module.labelIndex = KORVIL_LABEL_OVERFLOW_ENTRY + 1;
  __atomic_store_n(&korvil_label_overflow_module.levels,
                   &s.labelTable[KORVIL_LABEL_OVERFLOW_ENTRY].level, __ATOMIC_RELEASE);

  static std::once_flag forkHandler;
  std::call_once(forkHandler, [] {
    pthread_atfork(HoldGrowthAtFork, ReleaseGrowthInParent, ForgetSegmentInChild);
  });
  attachedOptions = o;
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
