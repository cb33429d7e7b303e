// Joining, refusing and removing a named trace buffer, the same on every platform; the system's
// side of it (the object, its owner, views, the creator's lock) is korvil_shared_object.h's.
#include "korvil_attach/korvil_shared.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "korvil_attach/korvil_image.h"
#include "korvil_locks.h"
#include "korvil_shared_object.h"

namespace korvil_attach {
namespace {

using namespace detail;

constexpr int kWaitSteps = 2000;  // of 1 ms: how long a joiner waits for the creator

std::string SystemFailure(const char* what) { return std::string(what) + ": " + SystemErrorText(); }

// The object must be this user's, readable and writable by no one else.
bool OwnedHere(const Mapping& m, std::string& error) {
  switch (OwnerOf(m)) {
    case Owner::kThisUser:
      return true;
    case Owner::kOther:
      error = "the trace buffer belongs to another user or is open to others; refused";
      return false;
    case Owner::kUnknown:
      break;
  }
  error = SystemFailure("cannot stat the trace buffer");
  return false;
}

// What the first bytes of an object that is not ready say: a buffer being made holds the magic
// value, or nothing yet; anything else is another program's object.
bool Unfinished(const layout::SystemHeader& system) {
  static constexpr layout::SystemHeader kNothing{};
  return std::memcmp(system.magic, layout::kMagic, sizeof layout::kMagic) == 0 ||
         std::memcmp(&system, &kNothing, sizeof system) == 0;
}

constexpr const char* kStale =
    "a trace buffer its creator left unfinished (the creator is gone); removing it is safe";

bool IsReady(const void* base) {
  return __atomic_load_n(&static_cast<const layout::SystemHeader*>(base)->ready,
                         __ATOMIC_ACQUIRE) == layout::kReady;
}

// Maps the object open in `m` once it is ready and checks its layout; `m.base` and `m.size`
// are its view then.
bool MapAndCheck(Mapping& m, std::string& error) {
  void* memory = nullptr;
  std::size_t size = 0;
  // Everything read from the view is read before it is unmapped.
  auto fail = [&](const std::string& why) {
    UnmapObject(memory, size);
    error = why;
    return false;
  };
  for (int step = 0;; ++step) {
    std::uint64_t bytes = 0;
    if (!ObjectSize(m, bytes)) return fail(SystemFailure("cannot stat the trace buffer"));
    if (memory == nullptr && bytes > 0) {
      if (bytes < layout::kSystemHeaderBytes)
        return fail("the object is too short for a trace buffer");
      if (bytes > SIZE_MAX) return fail("the trace buffer is too large to map here");
      size = static_cast<std::size_t>(bytes);
      memory = MapObject(m, size, false, false);
      if (memory == nullptr) return fail(SystemFailure("cannot map the trace buffer"));
    }
    if (memory != nullptr) {
      if (IsReady(memory)) break;
      // Its creator writes the magic value first and the ready mark last. Anything else in its
      // place is another program's object, never waited for nor written into.
      if (!Unfinished(*static_cast<const layout::SystemHeader*>(memory)))
        return fail("not a trace buffer (its magic value does not match)");
    }
    // The creator marks it ready before it lets the lock go: ready after all, or stale.
    if (CreatorGone(m)) {
      if (memory != nullptr && IsReady(memory)) break;
      return fail(kStale);
    }
    if (step == kWaitSteps) return fail("a trace buffer its creator never finished");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto* base = static_cast<std::uint8_t*>(memory);
  if (!layout::Check(base, size, m.geometry, m.offsets, error) ||
      !layout::CheckTables(base, m.geometry, m.offsets, error))
    return fail(error);
  m.base = base;
  m.size = size;
  HoldWhileMapped(m);
  return true;
}

// Maps the buffer open in `m` once it is ready, and gives back what processes killed in it
// left; `writer`: the process will write, so the trace locks are checked too. What the object
// held is let go of on failure.
bool Join(Mapping& m, std::string& error, bool writer = false) {
  bool ok = OwnedHere(m, error) && MapAndCheck(m, error);
  if (ok && writer && !LocksSound(m, error)) {
    Unmap(m);
    ok = false;
  }
  if (!ok) {
    CloseObject(m);
    m = Mapping();
  } else if (writer) {
    layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
    layout::ReclaimSegments(m.base, m.offsets, m.geometry);
  } else {
    ReclaimAsReader(m);
  }
  return ok;
}

std::string NoValidName(const std::string& name) {
  return "\"" + name + "\" is no valid trace buffer name";
}

// Opens the named buffer that exists already; false, with the reason in `error`, when it can't.
bool OpenByName(const std::string& name, Mapping& m, std::string& error) {
  if (SharedObjectName(name).empty()) {
    error = NoValidName(name);
    return false;
  }
  m.name = name;
  switch (OpenObject(name, false, m)) {
    case Opened::kOpened:
      return true;
    case Opened::kMissing:
      error = "no trace buffer \"" + name + "\"";
      return false;
    case Opened::kFailed:
      break;
  }
  error = SystemFailure("cannot open the trace buffer");
  return false;
}

}  // namespace

bool CreateOrJoin(const std::string& name, const layout::Geometry& wanted, Mapping& m,
                  std::string& error) {
  if (SharedObjectName(name).empty()) {
    error = NoValidName(name);
    return false;
  }
  layout::Offsets offsets;
  if (!layout::Compute(wanted, offsets)) {
    error = "the trace buffer's sizes are out of range";
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    m = Mapping();
    m.name = name;
    const Made made = CreateObject(name, offsets.total, m);
    if (made == Made::kCreated) {
      // Its creator's lock is held until it is ready (MarkReady), and the magic value written
      // before the pages are populated: whoever finds it unfinished can tell a creator at work
      // from one that is gone, and a buffer being made from another program's object.
      const bool marked = WriteObject(m, layout::kMagic, sizeof layout::kMagic);
      void* memory = marked ? MapObject(m, offsets.total, false, true) : nullptr;
      if (memory == nullptr) {
        error =
            SystemFailure(marked ? "cannot map the trace buffer" : "cannot size the trace buffer");
        CloseObject(m);
        RemoveObject(name);
        m = Mapping();
        return false;
      }
      m.base = static_cast<std::uint8_t*>(memory);
      m.size = offsets.total;
      m.created = true;
      m.geometry = wanted;
      m.offsets = offsets;
      return true;
    }
    if (made == Made::kFailed || made == Made::kUnsized) {
      error = SystemFailure(made == Made::kUnsized ? "cannot size the trace buffer"
                                                   : "cannot create the trace buffer");
      m = Mapping();
      return false;
    }
    if (!OpenByName(name, m, error)) {
      if (error == "no trace buffer \"" + name + "\"") continue;  // removed meanwhile: create it
      m = Mapping();
      return false;
    }
    return Join(m, error, true);
  }
  error = "the trace buffer was removed while it was opened";
  m = Mapping();
  return false;
}

bool OpenExisting(const std::string& name, Mapping& m, std::string& error) {
  m = Mapping();
  if (!OpenByName(name, m, error)) {
    m = Mapping();
    return false;
  }
  return Join(m, error);
}

void ReclaimAsReader(Mapping& m) {
  layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
  constexpr std::uint32_t kStretch = 32;
  for (std::uint32_t first = 0; first < m.geometry.segments; first += kStretch) {
    layout::Offsets stretch = m.offsets;
    stretch.segments += first * m.geometry.segmentBytes;
    layout::Geometry part = m.geometry;
    part.segments = std::min(kStretch, m.geometry.segments - first);
    layout::ReclaimSegments(m.base, stretch, part);
    // A read of a header maps the pages around it too.
    GivePagesBack(m.base + stretch.segments, part.segments * m.geometry.segmentBytes,
                  m.base + m.offsets.segments, m.base + m.offsets.total);
  }
}

void MarkReady(Mapping& m) {
  __atomic_store_n(&reinterpret_cast<layout::SystemHeader*>(m.base)->ready, layout::kReady,
                   __ATOMIC_RELEASE);
  EndMaking(m);
}

void Unmap(Mapping& m) {
  UnmapObject(m.base, m.size);
  CloseObject(m);
  m = Mapping();
}

bool ReadSystemHeader(const std::string& name, layout::SystemHeader& system) {
  if (SharedObjectName(name).empty()) return false;
  Mapping m;
  m.name = name;
  if (OpenObject(name, true, m) != Opened::kOpened) return false;
  const bool read = OwnerOf(m) == Owner::kThisUser && ReadObject(m, &system, sizeof system);
  CloseObject(m);
  return read;
}

bool RemoveShared(const std::string& name, std::string& error) {
  Mapping m;
  if (!OpenByName(name, m, error)) return false;
  auto refuse = [&](const std::string& why) {
    CloseObject(m);
    error = why;
    return false;
  };
  if (!OwnedHere(m, error)) return refuse(error);
  std::uint64_t bytes = 0;
  if (!ObjectSize(m, bytes)) return refuse(SystemFailure("cannot stat the trace buffer"));
  layout::SystemHeader system{};
  const bool empty = bytes == 0;
  if (!empty && !ReadObject(m, &system, sizeof system))
    return refuse("\"" + name + "\" is not a trace buffer; left alone");
  bool ready = !empty && system.ready == layout::kReady;
  if (!ready) {
    if (!empty && !Unfinished(system))
      return refuse("\"" + name + "\" is not a trace buffer; left alone");
    if (!CreatorGone(m)) return refuse("the trace buffer is still being made by its creator");
    // The creator marks it ready before it lets the lock go: ready after all, or stale.
    ready = ObjectSize(m, bytes) && bytes > 0 && ReadObject(m, &system, sizeof system) &&
            system.ready == layout::kReady;
  }
  std::string problem;
  // One of another layout, or damaged, is removed as it is: this program can't tell who is in it.
  if (ready && MapAndCheck(m, problem)) {
    layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
    const std::uint64_t mask =
        layout::LoadMask(reinterpret_cast<layout::SystemHeader*>(m.base)->processMask);
    Unmap(m);
    if (mask != 0)
      return refuse("the trace buffer is in use by " + std::to_string(__builtin_popcountll(mask)) +
                    " process(es)");
  }
  CloseObject(m);
  if (!RemoveObject(name)) {
    error = SystemFailure("cannot remove the trace buffer");
    return false;
  }
  return true;
}

}  // namespace korvil_attach
