/// @file
/// A named counting semaphore shared between processes, on a POSIX named semaphore.
///
/// Name and lifetime: the wide name becomes the POSIX name "/<UTF-8 of name>"; a name that is
/// not one valid object name (see kernel::PosixObjectName) gives an invalid object. The name lives
/// as long as any object of any process holds it, whichever made it: every object takes a share
/// in the name (kernel/name_share.h), and the last one destroyed removes it. A forked child's copy
/// of an object never removes the name, its parent's object does. An object that can take no
/// share (no usable runtime directory) is invalid.
///
/// Only a semaphore of ours is opened: one that another user owns, or that group or others may
/// write, gives an invalid object (from either constructor), as if it were not there for us.
///
/// On Windows it is the system's named semaphore (CreateSemaphoreW, OpenSemaphoreW): the name is
/// the object's name as it is, and the system removes the semaphore with its last handle.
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

/// A named counting semaphore shared between processes (see the file's description); Lock takes one
/// count, Unlock gives one back.
class HALVEK_API CQelSemaphoreObject : public IQelLockObject {
 public:
  /// Creates the named semaphore with `initialCount`, or opens it when it exists already (its
  /// count is then left as it is). `clientCount` is the most clients the semaphore admits at
  /// once: a negative count, or an initial count above the client count, gives an invalid object.
  CQelSemaphoreObject(int clientCount, int initialCount, std::wstring name);
  /// Opens an existing named semaphore; invalid when there is none. `desiredAccess` is the
  /// caller's access wish, which POSIX semaphores have no counterpart for: it is not used.
  CQelSemaphoreObject(std::wstring name, unsigned long desiredAccess);
  /// Not copyable.
  ///@{
  CQelSemaphoreObject(const CQelSemaphoreObject&) = delete;
  CQelSemaphoreObject& operator=(const CQelSemaphoreObject&) = delete;
  ///@}
  ~CQelSemaphoreObject() override;

  bool Lock(unsigned long timeoutMilliseconds) override;
  bool Unlock() override;
  bool IsValid() const override;

  /// Whether this object made the system semaphore (rather than opening one that was there).
  bool IsCreator() const { return m_creator; }

 private:
#ifdef _WIN32
  HANDLE m_semaphore = nullptr;
  bool m_creator = false;
#else
  /// Takes this object's share in the name; false when it can't.
  bool TakeShare();

  sem_t* m_semaphore = SEM_FAILED;
  std::string m_systemName;
  bool m_creator = false;
  int m_share = -1;    ///< the share in the name's life, or -1
  pid_t m_sharer = 0;  ///< the process that took it
#endif
};
