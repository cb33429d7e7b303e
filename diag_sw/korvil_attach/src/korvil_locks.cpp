#include "korvil_locks.h"

#include <pthread.h>

#include <cerrno>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_handover.h"

namespace korvil_attach::detail {
namespace {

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

}  // namespace

bool SetUpLocks(std::uint8_t* base, const layout::Offsets& offsets, bool created,
                const std::string& /*bufferName*/) {
  pthread_mutex_t* each[KORVIL_LOCK_COUNT];
  for (unsigned i = 0; i < KORVIL_LOCK_COUNT; ++i)
    each[i] = reinterpret_cast<pthread_mutex_t*>(base + offsets.mutexes + i * KORVIL_MUTEX_BYTES);
  if (created && !InitMutexes(each)) return false;
  korvil_handover_locks(each);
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

BufferLock::BufferLock(const Mapping& m, unsigned number)
    : lock_(m.base + m.offsets.mutexes + number * layout::kMutexBytes) {
  auto* mutex = static_cast<pthread_mutex_t*>(lock_);
  const int result = pthread_mutex_lock(mutex);
  if (result == EOWNERDEAD) pthread_mutex_consistent(mutex);
  held_ = result == 0 || result == EOWNERDEAD;
}

BufferLock::~BufferLock() {
  if (held_) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock_));
}

}  // namespace korvil_attach::detail
