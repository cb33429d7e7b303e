// The trace locks on Windows: mutexes. A shared buffer's are named "NAME/lock0" to "NAME/lock6"
// beside it, owner-only as the buffer is, and opened (or made) by every process that writes or
// sets a level in it; a buffer of the process's own in mutex mode has unnamed ones. A mutex whose
// holder ended without releasing it is handed over (WAIT_ABANDONED). The mutex bytes of the
// layout stay unused here.
#include "korvil_locks.h"

#include <windows.h>

#include "kernel/text_encoding.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_handover.h"
#include "korvil_owner.h"

namespace korvil_attach::detail {
namespace {

constexpr DWORD kLockWaitMs = 5000;  // for a viewer's turn at one of the trace locks

std::wstring LockName(const std::string& bufferName, unsigned number) {
  return kernel::Utf8ToWide(bufferName) + L"/lock" + std::to_wstring(number);
}

void CloseAll(HANDLE (&locks)[KORVIL_LOCK_COUNT], unsigned count) {
  for (unsigned i = 0; i < count; ++i) ::CloseHandle(locks[i]);
}

// Every lock of the buffer `bufferName` (unnamed ones when it is empty); false, with the reason
// in `error`, when one can't be had.
bool OpenLocks(const std::string& bufferName, HANDLE (&locks)[KORVIL_LOCK_COUNT],
               std::string& error) {
  for (unsigned i = 0; i < KORVIL_LOCK_COUNT; ++i) {
    bool existed = false;
    locks[i] = bufferName.empty() ? ::CreateMutexW(nullptr, FALSE, nullptr)
                                  : OpenOwnMutex(LockName(bufferName, i), false, existed, error);
    if (locks[i] == nullptr) {
      if (bufferName.empty()) error = LastErrorText();
      CloseAll(locks, i);
      return false;
    }
  }
  return true;
}

}  // namespace

bool SetUpLocks(std::uint8_t*, const layout::Offsets&, bool, const std::string& bufferName) {
  HANDLE locks[KORVIL_LOCK_COUNT];
  std::string error;
  if (!OpenLocks(bufferName, locks, error)) return false;
  // The instance keeps them for the life of the process.
  korvil_handover_locks(locks);
  return true;
}

bool LocksSound(const Mapping& m, std::string& error) {
  HANDLE locks[KORVIL_LOCK_COUNT];
  std::string why;
  if (!OpenLocks(m.name, locks, why)) {
    error = "the trace buffer's locks can't be used: " + why;
    return false;
  }
  CloseAll(locks, KORVIL_LOCK_COUNT);
  return true;
}

BufferLock::BufferLock(const Mapping& m, unsigned number) {
  bool existed = false;
  std::string error;
  HANDLE mutex = OpenOwnMutex(LockName(m.name, number), false, existed, error);
  lock_ = mutex;
  if (mutex == nullptr) return;
  // Writers hold a lock for a few steps only; one held longer is not let go of (a process of
  // this user that took the mutex by its name): refused rather than waited for forever.
  const DWORD waited = ::WaitForSingleObject(mutex, kLockWaitMs);
  held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

BufferLock::~BufferLock() {
  if (lock_ == nullptr) return;
  if (held_) ::ReleaseMutex(static_cast<HANDLE>(lock_));
  ::CloseHandle(static_cast<HANDLE>(lock_));
}

}  // namespace korvil_attach::detail
