#include "korvil_attach/korvil_shared.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/posix_object_name.h"
#include "kernel/text_encoding.h"
#include "korvil_attach/korvil_image.h"

namespace korvil_attach {
namespace {

constexpr int kWaitSteps = 2000;  // of 1 ms: how long a joiner waits for the creator
// Between creating the object and locking it, its creator leaves it empty for a moment: an empty
// object that no one locks is taken as left behind only once it is older than this.
constexpr time_t kEmptyGraceSeconds = 2;

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The object must be this user's, readable and writable by no one else.
bool OwnedHere(int fd, std::string& error) {
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    error = Errno("cannot stat the trace buffer");
    return false;
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    error = "the trace buffer belongs to another user or is open to others; refused";
    return false;
  }
  return true;
}

// A creator holds an exclusive lock on the object from just after creating it until it is
// ready; the kernel drops the lock with the creator. So an object that is not ready and that no
// one locks was left by a creator that is gone.
bool CreatorGone(int fd, const struct stat& st) {
  if (flock(fd, LOCK_SH | LOCK_NB) != 0) return false;  // its creator is at work
  flock(fd, LOCK_UN);
  if (st.st_size > 0) return true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_ctim.tv_sec > kEmptyGraceSeconds;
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

bool MapAndCheck(int fd, Mapping& m, std::string& error) {
  struct stat st {};
  void* memory = MAP_FAILED;
  std::size_t size = 0;
  // Everything read from the view is read before it is unmapped.
  auto fail = [&](const std::string& why) {
    if (memory != MAP_FAILED) munmap(memory, size);
    error = why;
    return false;
  };
  for (int step = 0;; ++step) {
    if (fstat(fd, &st) != 0) return fail(Errno("cannot stat the trace buffer"));
    if (memory == MAP_FAILED && st.st_size > 0) {
      size = static_cast<std::size_t>(st.st_size);
      if (size < layout::kSystemHeaderBytes)
        return fail("the object is too short for a trace buffer");
      memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (memory == MAP_FAILED) return fail(Errno("cannot map the trace buffer"));
    }
    if (memory != MAP_FAILED) {
      const auto* system = static_cast<const layout::SystemHeader*>(memory);
      if (__atomic_load_n(&system->ready, __ATOMIC_ACQUIRE) == layout::kReady) break;
      // Its creator writes the magic value first and the ready mark last. Anything else in its
      // place is another program's object, never waited for nor written into.
      if (!Unfinished(*system)) return fail("not a trace buffer (its magic value does not match)");
    }
    // The creator marks it ready before it lets the lock go: ready after all, or stale.
    if (CreatorGone(fd, st)) {
      if (memory != MAP_FAILED &&
          __atomic_load_n(&static_cast<const layout::SystemHeader*>(memory)->ready,
                          __ATOMIC_ACQUIRE) == layout::kReady)
        break;
      return fail(kStale);
    }
    if (step == kWaitSteps) return fail("a trace buffer its creator never finished");
    usleep(1000);
  }
  auto* base = static_cast<std::uint8_t*>(memory);
  if (!layout::Check(base, size, m.geometry, m.offsets, error) ||
      !layout::CheckTables(base, m.geometry, m.offsets, error))
    return fail(error);
  m.base = base;
  m.size = size;
  return true;
}

// A writer takes the trace locks: each must be a robust process-shared mutex as its creator
// made it. One that is not would abort the writer or fail to exclude the others. Probed with a
// try: held by another process is fine, left by a dead one is made consistent.
bool LocksSound(const Mapping& m, std::string& error) {
  pthread_mutexattr_t attributes;
  pthread_mutex_t made;
  if (pthread_mutexattr_init(&attributes) != 0) {
    error = "cannot check the trace locks";
    return false;
  }
  bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
            pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
            pthread_mutex_init(&made, &attributes) == 0;
  pthread_mutexattr_destroy(&attributes);
  if (!ok) {
    error = "cannot check the trace locks";
    return false;
  }
  for (std::size_t i = 0; ok && i < KORVIL_LOCK_COUNT; ++i) {
    auto* lock =
        reinterpret_cast<pthread_mutex_t*>(m.base + m.offsets.mutexes + i * layout::kMutexBytes);
#ifdef __GLIBC__
    // The C library keeps a mutex's kind in the mutex: it must be the kind made above.
    if (__atomic_load_n(&lock->__data.__kind, __ATOMIC_RELAXED) != made.__data.__kind) {
      ok = false;
      break;
    }
#endif
    switch (pthread_mutex_trylock(lock)) {
      case EOWNERDEAD:
        pthread_mutex_consistent(lock);
        [[fallthrough]];
      case 0:
        pthread_mutex_unlock(lock);
        break;
      case EBUSY:
        break;
      default:
        ok = false;
    }
  }
  pthread_mutex_destroy(&made);
  if (!ok) error = "a trace buffer whose trace locks are damaged";
  return ok;
}

// Maps the buffer open at `fd` (and closes it), once it is ready, and gives back what processes
// killed in it left; `writer`: the process will write, so the trace locks are checked too.
bool Join(int fd, Mapping& m, std::string& error, bool writer = false) {
  bool ok = OwnedHere(fd, error) && MapAndCheck(fd, m, error);
  if (ok && writer && !LocksSound(m, error)) {
    munmap(m.base, m.size);
    m = Mapping();
    ok = false;
  }
  close(fd);
  if (ok && writer) {
    layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
    layout::ReclaimSegments(m.base, m.offsets, m.geometry);
  } else if (ok) {
    ReclaimAsReader(m);
  }
  return ok;
}

}  // namespace

std::string SharedObjectName(const std::string& name) {
  const std::wstring wide = kernel::Utf8ToWide(name);
  if (kernel::WideToUtf8(wide) != name) return std::string();  // not UTF-8
  return kernel::PosixObjectName(wide, kernel::kSharedMemoryNameBytes);
}

bool CreateOrJoin(const std::string& name, const layout::Geometry& wanted, Mapping& m,
                  std::string& error) {
  const std::string object = SharedObjectName(name);
  if (object.empty()) {
    error = "\"" + name + "\" is no valid trace buffer name";
    return false;
  }
  layout::Offsets offsets;
  if (!layout::Compute(wanted, offsets)) {
    error = "the trace buffer's sizes are out of range";
    return false;
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      // Locked until it is ready (MarkReady), and the magic value written before the pages are
      // populated: whoever finds it unfinished can tell a creator at work from one that is gone.
      if (flock(fd, LOCK_EX) != 0 || fchmod(fd, 0600) != 0 ||
          ftruncate(fd, static_cast<off_t>(offsets.total)) != 0 ||
          pwrite(fd, layout::kMagic, sizeof layout::kMagic, 0) !=
              static_cast<ssize_t>(sizeof layout::kMagic)) {
        error = Errno("cannot size the trace buffer");
        shm_unlink(object.c_str());
        close(fd);
        return false;
      }
      void* memory =
          mmap(nullptr, offsets.total, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
      if (memory == MAP_FAILED) {
        error = Errno("cannot map the trace buffer");
        shm_unlink(object.c_str());
        close(fd);
        return false;
      }
      m.base = static_cast<std::uint8_t*>(memory);
      m.size = offsets.total;
      m.created = true;
      m.makingLock = fd;
      m.geometry = wanted;
      m.offsets = offsets;
      return true;
    }
    if (errno != EEXIST) {
      error = Errno("cannot create the trace buffer");
      return false;
    }
    fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;  // removed meanwhile: create it
      error = Errno("cannot open the trace buffer");
      return false;
    }
    return Join(fd, m, error, true);
  }
  error = "the trace buffer was removed while it was opened";
  return false;
}

// Opens the named buffer that exists already; -1, with the reason in `error`, when it can't.
int OpenByName(const std::string& name, std::string& error) {
  const std::string object = SharedObjectName(name);
  if (object.empty()) {
    error = "\"" + name + "\" is no valid trace buffer name";
    return -1;
  }
  const int fd = shm_open(object.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0)
    error = errno == ENOENT ? "no trace buffer \"" + name + "\""
                            : Errno("cannot open the trace buffer");
  return fd;
}

bool OpenExisting(const std::string& name, Mapping& m, std::string& error) {
  const int fd = OpenByName(name, error);
  return fd >= 0 && Join(fd, m, error);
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
  if (m.makingLock >= 0) {
    flock(m.makingLock, LOCK_UN);
    close(m.makingLock);
    m.makingLock = -1;
  }
}

void Unmap(Mapping& m) {
  if (m.base != nullptr) munmap(m.base, m.size);
  if (m.makingLock >= 0) close(m.makingLock);
  m = Mapping();
}

bool RemoveShared(const std::string& name, std::string& error) {
  const int fd = OpenByName(name, error);
  if (fd < 0) return false;
  auto refuse = [&](const std::string& why) {
    close(fd);
    error = why;
    return false;
  };
  if (!OwnedHere(fd, error)) return refuse(error);
  struct stat st {};
  if (fstat(fd, &st) != 0) return refuse(Errno("cannot stat the trace buffer"));
  layout::SystemHeader system{};
  const bool empty = st.st_size == 0;
  if (!empty && pread(fd, &system, sizeof system, 0) != static_cast<ssize_t>(sizeof system))
    return refuse("\"" + name + "\" is not a trace buffer; left alone");
  bool ready = !empty && system.ready == layout::kReady;
  if (!ready) {
    if (!empty && !Unfinished(system))
      return refuse("\"" + name + "\" is not a trace buffer; left alone");
    if (!CreatorGone(fd, st)) return refuse("the trace buffer is still being made by its creator");
    // The creator marks it ready before it lets the lock go: ready after all, or stale.
    ready = fstat(fd, &st) == 0 && st.st_size > 0 &&
            pread(fd, &system, sizeof system, 0) == static_cast<ssize_t>(sizeof system) &&
            system.ready == layout::kReady;
  }
  Mapping m;
  std::string problem;
  // One of another layout, or damaged, is removed as it is: this program can't tell who is in it.
  if (ready && MapAndCheck(fd, m, problem)) {
    layout::ReclaimSlots(m.base, m.offsets, layout::kStaleLifeSignNs);
    const std::uint64_t mask =
        layout::LoadMask(reinterpret_cast<layout::SystemHeader*>(m.base)->processMask);
    Unmap(m);
    if (mask != 0)
      return refuse("the trace buffer is in use by " + std::to_string(__builtin_popcountll(mask)) +
                    " process(es)");
  }
  close(fd);
  if (shm_unlink(SharedObjectName(name).c_str()) != 0) {
    error = Errno("cannot remove the trace buffer");
    return false;
  }
  return true;
}

}  // namespace korvil_attach
