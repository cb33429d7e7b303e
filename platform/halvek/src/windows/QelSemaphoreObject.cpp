// Named semaphores on Windows: the system's own. The name goes to the system as it is; only the
// empty name is refused, which would make an unnamed semaphore nobody else can open.
#include "halvek/QelSemaphoreObject.h"

IQelLockObject::~IQelLockObject() = default;

CQelSemaphoreObject::CQelSemaphoreObject(int clientCount, int initialCount, std::wstring name) {
  if (name.empty() || clientCount < 0 || initialCount < 0 || initialCount > clientCount) return;
  m_semaphore = ::CreateSemaphoreW(nullptr, initialCount, clientCount, name.c_str());
  if (m_semaphore != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS) m_creator = true;
}

// The access wish is kept to the rights a semaphore has: all 32 bits (the controller library's
// default) ask for all of them, never for a system right such as the security log's, which the
// system would refuse to a caller without that privilege.
CQelSemaphoreObject::CQelSemaphoreObject(std::wstring name, unsigned long desiredAccess) {
  if (!name.empty())
    m_semaphore = ::OpenSemaphoreW(desiredAccess & SEMAPHORE_ALL_ACCESS, FALSE, name.c_str());
}

CQelSemaphoreObject::~CQelSemaphoreObject() {
  if (m_semaphore != nullptr) ::CloseHandle(m_semaphore);
}

bool CQelSemaphoreObject::Lock(unsigned long timeoutMilliseconds) {
  return m_semaphore != nullptr &&
         ::WaitForSingleObject(m_semaphore, static_cast<DWORD>(timeoutMilliseconds)) ==
             WAIT_OBJECT_0;
}

bool CQelSemaphoreObject::Unlock() {
  return m_semaphore != nullptr && ::ReleaseSemaphore(m_semaphore, 1, nullptr);
}

bool CQelSemaphoreObject::IsValid() const { return m_semaphore != nullptr; }
