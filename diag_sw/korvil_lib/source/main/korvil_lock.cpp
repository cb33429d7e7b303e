// The seven trace locks. In the default mode each is a mutex of this process, initialised with
// the instance at process attach; in mutex mode each is a process-shared mutex that an attach
// step placed in memory shared by every process attached to the same buffer.
#include "korvil/korvil_lock.h"

#include <pthread.h>

#include <cerrno>
#include <cstdlib>

#include "korvil/korvil_instance.h"

namespace {

pthread_mutex_t* LockOf(unsigned number) {
  if (number >= KORVIL_LOCK_COUNT) return nullptr;
  if (__atomic_load_n(&korvil_instance.useMutexes, __ATOMIC_ACQUIRE) != 0)
    return korvil_instance.lockMutex[number];
  return &korvil_instance.lockSection[number];
}

}  // namespace

extern "C" {

void korvil_lock(unsigned number) {
  pthread_mutex_t* mutex = LockOf(number);
  if (mutex == nullptr) return;
  const int result = pthread_mutex_lock(mutex);
  // A shared mutex whose owner died is handed over, as an abandoned mutex is: the tables it
  // guards are written in single steps that a reader can make sense of.
  if (result == EOWNERDEAD) {
    pthread_mutex_consistent(mutex);
    return;
  }
  if (result != 0) abort();
}

void korvil_unlock(unsigned number) {
  pthread_mutex_t* mutex = LockOf(number);
  if (mutex == nullptr) return;
  if (pthread_mutex_unlock(mutex) != 0) abort();
}
}
