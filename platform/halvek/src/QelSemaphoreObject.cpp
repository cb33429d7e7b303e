#include "halvek/QelSemaphoreObject.h"

#include <errno.h>
#include <fcntl.h>
#include <time.h>

#include "kernel/event.h"
#include "kernel/posix_object_name.h"

IQelLockObject::~IQelLockObject() = default;

namespace {

constexpr mode_t kOwnerOnly = 0600;
// A semaphore removed between our failed exclusive create and our open is made again; give up
// after a few rounds rather than spin against a peer that keeps removing it.
constexpr int kCreateAttempts = 8;

}  // namespace

CQelSemaphoreObject::CQelSemaphoreObject(int clientCount, int initialCount, std::wstring name)
    : m_systemName(kernel::PosixObjectName(name, kernel::kSemaphoreNameBytes)) {
  if (m_systemName.empty() || clientCount < 0 || initialCount < 0 || initialCount > clientCount)
    return;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    m_semaphore = sem_open(m_systemName.c_str(), O_CREAT | O_EXCL, kOwnerOnly,
                           static_cast<unsigned>(initialCount));
    if (m_semaphore != SEM_FAILED) {
      m_creator = getpid();
      return;
    }
    if (errno != EEXIST) return;
    m_semaphore = sem_open(m_systemName.c_str(), 0);
    if (m_semaphore != SEM_FAILED || errno != ENOENT) return;
  }
}

CQelSemaphoreObject::CQelSemaphoreObject(std::wstring name, unsigned long /*desiredAccess*/)
    : m_systemName(kernel::PosixObjectName(name, kernel::kSemaphoreNameBytes)) {
  if (!m_systemName.empty()) m_semaphore = sem_open(m_systemName.c_str(), 0);
}

CQelSemaphoreObject::~CQelSemaphoreObject() {
  if (m_semaphore == SEM_FAILED) return;
  sem_close(m_semaphore);
  if (m_creator != 0 && m_creator == getpid()) sem_unlink(m_systemName.c_str());
}

bool CQelSemaphoreObject::Lock(unsigned long timeoutMilliseconds) {
  // The common case first, with nothing around it: a free semaphore, taken at once, for an
  // unbounded wait or a try. sem_trywait takes it with the same single atomic step as sem_wait,
  // without sem_wait's cancellation check before it; a semaphore that is not free gets the
  // full wait.
  if (__builtin_expect(m_semaphore != SEM_FAILED, 1) &&
      (timeoutMilliseconds == QEL_INFINITE || timeoutMilliseconds == 0) &&
      __builtin_expect(sem_trywait(m_semaphore) == 0, 1))
    return true;
  return LockSlowly(timeoutMilliseconds);
}

bool CQelSemaphoreObject::LockSlowly(unsigned long timeoutMilliseconds) {
  if (m_semaphore == SEM_FAILED) return false;
  int result;
  if (timeoutMilliseconds == QEL_INFINITE) {
    // A signal that cuts the wait short does not end it.
    do result = sem_wait(m_semaphore);
    while (result != 0 && errno == EINTR);
  } else if (timeoutMilliseconds == 0) {
    do result = sem_trywait(m_semaphore);
    while (result != 0 && errno == EINTR);
  } else {
    // A monotonic deadline: a change of the wall clock neither cuts nor stretches the wait.
    const timespec deadline = kernel::MonotonicDeadlineAfter(timeoutMilliseconds);
    do result = sem_clockwait(m_semaphore, CLOCK_MONOTONIC, &deadline);
    while (result != 0 && errno == EINTR);
  }
  return result == 0;
}

bool CQelSemaphoreObject::Unlock() {
  return m_semaphore != SEM_FAILED && sem_post(m_semaphore) == 0;
}

bool CQelSemaphoreObject::IsValid() const { return m_semaphore != SEM_FAILED; }
