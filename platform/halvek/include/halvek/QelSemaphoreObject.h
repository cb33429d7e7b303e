// A named counting semaphore shared between processes, on a POSIX named semaphore.
//
// Name and lifetime: the wide name becomes the POSIX name "/<UTF-8 of name>"; a name that is
// not one valid object name (see kernel::PosixObjectName) gives an invalid object. The object
// whose constructor created the system semaphore removes its name again when it is destroyed
// (in the creating process only, not in a forked child); an object that opened an existing
// semaphore never removes it. Processes that have it open keep using it after that, but it can
// no longer be opened by name.
//
// On Windows it is the system's named semaphore (CreateSemaphoreW, OpenSemaphoreW): the name is
// the object's name as it is, and the system removes the semaphore with its last handle.
#pragma once

#include <string>

#ifdef _WIN32
#include "kernel/windows_types.h"
#else
#include <semaphore.h>
#include <unistd.h>
#endif

#include "halvek/IQelLockObject.h"
#include "halvek/QelExport.h"

class HALVEK_API CQelSemaphoreObject : public IQelLockObject {
 public:
  // Creates the named semaphore with `initialCount`, or opens it when it exists already (its
  // count is then left as it is). `clientCount` is the most clients the semaphore admits at
  // once: a negative count, or an initial count above the client count, gives an invalid object.
  CQelSemaphoreObject(int clientCount, int initialCount, std::wstring name);
  // Opens an existing named semaphore; invalid when there is none. `desiredAccess` is the
  // caller's access wish, which POSIX semaphores have no counterpart for: it is not used.
  CQelSemaphoreObject(std::wstring name, unsigned long desiredAccess);
  CQelSemaphoreObject(const CQelSemaphoreObject&) = delete;
  CQelSemaphoreObject& operator=(const CQelSemaphoreObject&) = delete;
  ~CQelSemaphoreObject() override;

  bool Lock(unsigned long timeoutMilliseconds) override;
  bool Unlock() override;
  bool IsValid() const override;

  // Whether this object made the system semaphore, and so removes its name at the end.
  bool IsCreator() const { return m_creator != 0; }

 private:
#ifdef _WIN32
  HANDLE m_semaphore = nullptr;
  int m_creator = 0;  // 1 when this object's call made the semaphore
#else
  bool LockSlowly(unsigned long timeoutMilliseconds);

  sem_t* m_semaphore = SEM_FAILED;
  std::string m_systemName;
  pid_t m_creator = 0;  // the creating process, or 0 when the name is not ours to remove
#endif
};
