/*
 * Locks the mutex at a numbered place in the mapping until destruction; since locking can fail,
 * held() must be checked.
 */
#include "korvil_buffer_lock.h"

#include <pthread.h>

#include <cerrno>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// The lock is one of the buffer's process-shared, robust mutexes.
BufferLock::BufferLock(Mapping& m, unsigned number)
    : lock_(m.base + m.offsets.mutexes + number * layout::kMutexBytes) {
  auto* mutex = static_cast<pthread_mutex_t*>(lock_);
  const int result = pthread_mutex_lock(mutex);
  // EOWNERDEAD still grants the lock, but unlocking without this call would make the mutex
  // permanently unusable.
  if (result == EOWNERDEAD) pthread_mutex_consistent(mutex);
  held_ = result == 0 || result == EOWNERDEAD;
}

BufferLock::~BufferLock() {
  if (held_) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(lock_));
}

}  // namespace korvil_attach::detail
