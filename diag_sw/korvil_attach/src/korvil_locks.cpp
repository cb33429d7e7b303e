#include "korvil_locks.h"

#include <pthread.h>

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

bool SetUpLocks(std::uint8_t* base, const layout::Offsets& offsets, bool created) {
  pthread_mutex_t* each[KORVIL_LOCK_COUNT];
  for (unsigned i = 0; i < KORVIL_LOCK_COUNT; ++i)
    each[i] = reinterpret_cast<pthread_mutex_t*>(base + offsets.mutexes + i * KORVIL_MUTEX_BYTES);
  if (created && !InitMutexes(each)) return false;
  korvil_handover_locks(each);
  return true;
}

}  // namespace korvil_attach::detail
