// The seven trace locks on Windows: the instance's critical sections, or in mutex mode mutexes
// that an attach step opened and that every process attached to the same buffer shares.
#include "korvil/korvil_lock.h"

#include <cstdlib>

#include "korvil/korvil_instance.h"

namespace {

bool MutexMode() { return __atomic_load_n(&korvil_instance.useMutexes, __ATOMIC_ACQUIRE) != 0; }

}  // namespace

extern "C" {

void korvil_lock(unsigned number) {
  if (number >= KORVIL_LOCK_COUNT) return;
  if (!MutexMode()) {
    ::EnterCriticalSection(&korvil_instance.lockSection[number]);
    return;
  }
  // A mutex whose owner ended without releasing it is handed over (WAIT_ABANDONED): the tables
  // it guards are written in single steps that a reader can make sense of.
  const DWORD result = ::WaitForSingleObject(korvil_instance.lockMutex[number], INFINITE);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) abort();
}

void korvil_unlock(unsigned number) {
  if (number >= KORVIL_LOCK_COUNT) return;
  if (!MutexMode()) {
    ::LeaveCriticalSection(&korvil_instance.lockSection[number]);
    return;
  }
  if (!::ReleaseMutex(korvil_instance.lockMutex[number])) abort();
}
}
