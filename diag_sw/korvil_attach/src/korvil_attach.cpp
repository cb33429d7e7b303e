// The attach step: maps one trace buffer per process, of its own or shared by name, and hands it
// to the trace state, the ring allocator, the trace locks and (in a shared buffer) the process
// table, each of which lives in a file of its own.
#include "korvil_attach/korvil_attach.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "halvek/QelWinAPIWrapper.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_state.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
#include "korvil_environment.h"
#include "korvil_fork.h"
#include "korvil_locks.h"
#include "korvil_options.h"
#include "korvil_process_slot.h"
#include "korvil_ring.h"
#include "korvil_tables.h"

namespace korvil_attach {
namespace detail {
namespace {

std::mutex attachMutex;
Options attachedOptions;
SharedStatus sharedStatus;
std::string attachError;

bool Fail(const std::string& why) {
  attachError = why;
  return false;
}

// A buffer mapped for the attach, before anything points at it.
struct Buffer {
  std::uint8_t* base = nullptr;
  bool shared = false;
  bool created = true;
  layout::Geometry geometry;
  layout::Offsets offsets;
  Mapping mapping;  // a shared buffer's
  Options options;  // the options the process works with: a joiner's are the buffer's own
  std::shared_ptr<IQelWinAPIWrapper> system;
};

// Maps the buffer the options ask for: the shared one of their name (created or joined), or one
// of this process's own. False, with the reason given to Fail, when it can't.
bool MapBuffer(const Options& asked, Buffer& b) {
  b.options = asked;
  b.shared = !asked.bufferName.empty();
  b.system = asked.system != nullptr ? asked.system : std::make_shared<CQelWinAPIWrapper>();
  if (b.shared) {
    // A shared buffer is sized once, by its creator: it does not grow.
    std::string error;
    if (!CreateOrJoin(asked.bufferName, b.geometry, b.mapping, error)) return Fail(error);
    b.base = b.mapping.base;
    b.created = b.mapping.created;
    b.geometry = b.mapping.geometry;
    b.offsets = b.mapping.offsets;
    if (!b.created)
      b.options = JoinedOptions(*reinterpret_cast<layout::SystemHeader*>(b.base), asked);
    b.options.mutexMode = true;
    b.options.maxRingBytes =
        static_cast<std::size_t>(b.geometry.segmentBytes) * b.geometry.segments;
    return true;
  }
  // Shared, so that processes forked after the attach see the same buffer and locks. Touched
  // in full here, so that no write pays for a first touch of its page.
  void* memory = b.system->MapAnonymousMemory(b.offsets.total, b.options.mutexMode);
  if (memory == nullptr) return Fail("no memory for the trace buffer");
  b.base = static_cast<std::uint8_t*>(memory);
  return true;
}

// Gives back a buffer that could not be set up: a shared one this process made is removed.
void Release(Buffer& b) {
  if (b.shared) {
    b.system->UnlinkSharedMemory(SharedObjectName(b.options.bufferName).c_str());
    Unmap(b.mapping);
  } else {
    b.system->UnmapSharedMemory(b.base, b.offsets.total);
  }
}

void SetUpAllocator(const Buffer& b) {
  RingSetUp r;
  r.control = reinterpret_cast<RingControl*>(b.base + b.offsets.control);
  r.created = b.created;
  r.first = b.base + b.offsets.segments;
  r.blockSegments = b.geometry.segments;
  const std::size_t blockBytes = std::size_t{b.geometry.segments} * b.geometry.segmentBytes;
  r.maxBlocks = b.shared ? 1
                         : static_cast<std::uint32_t>(std::clamp<std::size_t>(
                               b.options.maxRingBytes / blockBytes, 1, kMaxBlocks));
  r.segmentBytes = b.geometry.segmentBytes;
  r.capture = b.base + b.offsets.capture;
  r.shared = b.shared;
  r.sharedMapping = b.shared || b.options.mutexMode;
  r.system = b.system;
  if (b.shared) {
    r.sharedBase = b.base;
    r.sharedOffsets = b.offsets;
    r.sharedGeometry = b.geometry;
  }
  SetUpRing(r);
}

// Points the process's trace state at the buffer's tables and at the allocator.
void FillState(const Buffer& b, KorvilModule** moduleList, KorvilTracePoint** pointList) {
  const Options& o = b.options;
  const layout::Offsets& off = b.offsets;
  KorvilState& s = korvil_state;
  s.labelCapacity = static_cast<std::uint16_t>(b.geometry.labels);
  s.moduleListCapacity = o.moduleList;
  s.messageCapacity = b.geometry.messages;
  s.stringCapacity = b.geometry.strings;
  s.header = reinterpret_cast<KorvilHeader*>(b.base + off.header);
  s.labelTable = reinterpret_cast<KorvilLabel*>(b.base + off.labels);
  s.messageTable = reinterpret_cast<KorvilMessageEntry*>(b.base + off.messages);
  s.stringArea = reinterpret_cast<char*>(b.base + off.strings);
  s.moduleList = moduleList;
  s.pointList = pointList;
  s.captureArea = o.capture ? b.base + off.capture : nullptr;
  s.allocateEntry = AllocateEntry;
  s.roundAdd = o.roundAdd;
  s.sizeMask = o.sizeMask;
}

// A new buffer gets its headers and tables; joiners wait for its ready mark before they read
// anything. A joined buffer whose capture area is full has capture off.
void FinishBuffer(Buffer& b) {
  if (b.created) {
    FillSystemHeader(b.base, b.geometry, b.offsets, b.options);
    FillTables(b.options);
    if (b.shared) {
      MarkReady(b.mapping);
    } else {
      __atomic_store_n(&reinterpret_cast<layout::SystemHeader*>(b.base)->ready, layout::kReady,
                       __ATOMIC_RELEASE);
    }
  } else if (b.options.capture && korvil_state.header->captureFill >= KORVIL_CAPTURE_SIZE) {
    korvil_state.captureArea = nullptr;
  }
  korvil_label_overflow_module.labelIndex = KORVIL_LABEL_OVERFLOW_ENTRY + 1;
  __atomic_store_n(&korvil_label_overflow_module.levels,
                   &korvil_state.labelTable[KORVIL_LABEL_OVERFLOW_ENTRY].level, __ATOMIC_RELEASE);
}

bool AttachLocked(const Options& asked) {
  if (__atomic_load_n(&korvil_state.initialised, __ATOMIC_ACQUIRE) != 0)
    return Fail("the process is attached already");
  if (!ValidOptions(asked)) return Fail("the trace buffer's options are out of range");
  Buffer b;
  b.geometry = GeometryOf(asked);
  if (!layout::Compute(b.geometry, b.offsets))
    return Fail("the trace buffer's options are out of range");
  if (!MapBuffer(asked, b)) return false;
  const Options& o = b.options;
  auto moduleList = std::make_unique<KorvilModule*[]>(o.moduleList == 0 ? 1 : o.moduleList);
  auto pointList = std::make_unique<KorvilTracePoint*[]>(o.messages);
  if (o.mutexMode &&
      !SetUpLocks(b.base, b.offsets, b.created, b.shared ? o.bufferName : std::string())) {
    Release(b);
    return Fail("cannot make the trace locks");
  }
  SetUpAllocator(b);
  FillState(b, moduleList.release(), pointList.release());
  FinishBuffer(b);
  InstallForkHandlers();
  attachedOptions = o;
  sharedStatus = SharedStatus();
  if (b.shared) {
    sharedStatus.shared = true;
    sharedStatus.created = b.created;
    sharedStatus.name = o.bufferName;
    sharedStatus.slot = JoinProcesses(b.base, b.offsets, b.geometry);
  }
  attachError.clear();
  __atomic_store_n(&korvil_state.initialised, std::uint8_t{1}, __ATOMIC_RELEASE);
  return true;
}

}  // namespace
}  // namespace detail

bool Attach(const Options& options) {
  std::lock_guard<std::mutex> guard(detail::attachMutex);
  return detail::AttachLocked(options);
}

bool AttachFromEnvironment() {
  std::string name;
  if (!detail::ReadEnvironment(kTraceVariable, name) || name.empty()) return false;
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
  return Mark{__atomic_add_fetch(&detail::AttachedRing().control->epoch, 1u, __ATOMIC_ACQ_REL)};
}

AllocatorCounts Counts() {
  if (!IsAttached()) return {};
  const KorvilRingControl* control = detail::AttachedRing().control;
  return {__atomic_load_n(&control->overwritten, __ATOMIC_ACQUIRE),
          __atomic_load_n(&control->refused, __ATOMIC_ACQUIRE)};
}

}  // namespace korvil_attach
