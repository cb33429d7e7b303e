#include "halvek/QelSemaphoreObject.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kernel/event.h"
#include "kernel/name_share.h"
#include "kernel/posix_object_name.h"

IQelLockObject::~IQelLockObject() = default;

namespace {

constexpr mode_t kOwnerOnly = 0600;
// A semaphore removed between our failed exclusive create and our open is made again; give up
// after a few rounds rather than spin against a peer that keeps removing it.
constexpr int kCreateAttempts = 8;

// The file behind a named semaphore: glibc keeps "/<name>" in the shared-memory folder as
// "sem.<name>", which shm_open reaches by that name. -1 with errno set when it can't be opened.
// Without blocking: anybody may put a FIFO of the name in that folder, and opening it for
// reading would wait for a writer.
int OpenBackingFile(const std::string& systemName) {
  return shm_open(("/sem." + systemName.substr(1)).c_str(),
                  O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
}

// A semaphore is ours when we own it and nobody else may write it: another user's could be
// emptied, removed or made anew under the controller at its owner's whim.
bool Ours(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_uid == geteuid() &&
         (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the existing semaphore `systemName` if it is ours; SEM_FAILED otherwise (errno ENOENT
// when there is none, EACCES when it is not ours).
sem_t* OpenOurs(const std::string& systemName) {
  const int checked = OpenBackingFile(systemName);
  if (checked < 0) return SEM_FAILED;
  struct stat status;
  sem_t* semaphore = SEM_FAILED;
  int error = EACCES;
  if (fstat(checked, &status) == 0 && Ours(status)) {
    semaphore = sem_open(systemName.c_str(), 0);
    error = errno;
    // sem_open goes by the name again: the file it mapped must be the one checked. The checked
    // file stays open meanwhile, so no other file can take its inode number.
    if (semaphore != SEM_FAILED) {
      const int again = OpenBackingFile(systemName);
      struct stat now;
      const bool same = again >= 0 && fstat(again, &now) == 0 && now.st_dev == status.st_dev &&
                        now.st_ino == status.st_ino;
      if (again >= 0) close(again);
      if (!same) {
        sem_close(semaphore);
        semaphore = SEM_FAILED;
        error = EACCES;
      }
    }
  }
  close(checked);
  if (semaphore == SEM_FAILED) errno = error;
  return semaphore;
}

// The waits behind Lock's first try. A signal that cuts a wait short does not end it.
__attribute__((noinline)) bool WaitForever(sem_t* semaphore) {
  if (semaphore == SEM_FAILED) return false;
  int result;
  do result = sem_wait(semaphore);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

__attribute__((noinline)) bool TryAgain(sem_t* semaphore) {
  if (semaphore == SEM_FAILED) return false;
  int result;
  do result = sem_trywait(semaphore);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

// A monotonic deadline: a change of the wall clock neither cuts nor stretches the wait.
__attribute__((noinline)) bool WaitAtMost(sem_t* semaphore, unsigned long timeoutMilliseconds) {
  if (semaphore == SEM_FAILED) return false;
  const timespec deadline = kernel::MonotonicDeadlineAfter(timeoutMilliseconds);
  int result;
  do result = sem_clockwait(semaphore, CLOCK_MONOTONIC, &deadline);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace

CQelSemaphoreObject::CQelSemaphoreObject(int clientCount, int initialCount, std::wstring name)
    : m_systemName(kernel::PosixObjectName(name, kernel::kSemaphoreNameBytes)) {
  if (m_systemName.empty() || clientCount < 0 || initialCount < 0 || initialCount > clientCount ||
      !TakeShare())
    return;
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    m_semaphore = sem_open(m_systemName.c_str(), O_CREAT | O_EXCL, kOwnerOnly,
                           static_cast<unsigned>(initialCount));
    if (m_semaphore != SEM_FAILED) {
      m_creator = true;
      return;
    }
    if (errno != EEXIST) return;
    m_semaphore = OpenOurs(m_systemName);
    if (m_semaphore != SEM_FAILED || errno != ENOENT) return;
  }
}

CQelSemaphoreObject::CQelSemaphoreObject(std::wstring name, unsigned long /*desiredAccess*/)
    : m_systemName(kernel::PosixObjectName(name, kernel::kSemaphoreNameBytes)) {
  if (!m_systemName.empty() && TakeShare()) m_semaphore = OpenOurs(m_systemName);
}

CQelSemaphoreObject::~CQelSemaphoreObject() {
  const bool opened = m_semaphore != SEM_FAILED;
  if (opened) sem_close(m_semaphore);
  if (m_share < 0) return;
  // A name that was refused (another user's semaphore) is not ours to remove, even when nobody
  // else of ours holds it.
  const bool last = kernel::IsLastNameShare(m_share, m_sharer);
  if (last && opened) sem_unlink(m_systemName.c_str());
  kernel::LeaveNameShare(m_share, m_sharer, kernel::NamedObjectKind::kSemaphore, m_systemName,
                         last);
}

bool CQelSemaphoreObject::TakeShare() {
  m_share = kernel::TakeNameShare(kernel::NamedObjectKind::kSemaphore, m_systemName);
  m_sharer = getpid();
  return m_share >= 0;
}

bool CQelSemaphoreObject::Lock(unsigned long timeoutMilliseconds) {
  // The common case first, with nothing around it: a free semaphore, taken at once, for an
  // unbounded wait or a try. sem_trywait takes it with the same single atomic step as sem_wait,
  // without sem_wait's cancellation check before it; a semaphore that is not free gets the
  // full wait. Each kind of wait has a branch of its own, so that nothing but the semaphore
  // needs keeping across the first call.
  sem_t* const semaphore = m_semaphore;
  if (__builtin_expect(timeoutMilliseconds == QEL_INFINITE, 1)) {
    if (__builtin_expect(semaphore != SEM_FAILED && sem_trywait(semaphore) == 0, 1)) return true;
    return WaitForever(semaphore);
  }
  if (timeoutMilliseconds == 0) {
    if (semaphore != SEM_FAILED && sem_trywait(semaphore) == 0) return true;
    return TryAgain(semaphore);
  }
  return WaitAtMost(semaphore, timeoutMilliseconds);
}

bool CQelSemaphoreObject::Unlock() {
  return m_semaphore != SEM_FAILED && sem_post(m_semaphore) == 0;
}

bool CQelSemaphoreObject::IsValid() const { return m_semaphore != SEM_FAILED; }
