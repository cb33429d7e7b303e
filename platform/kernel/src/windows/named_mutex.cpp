// Named mutexes on Windows: the system's own, in the session's namespace. The system destroys a
// mutex with the last handle to it, so a process that ends (however it ends) gives its names
// back.
#include "kernel/named_mutex.h"

#include <cstring>

#include "kernel/windows_types.h"

namespace kernel {

bool IsValidNamedMutexName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const std::size_t length = strnlen(name, NAMED_MUTEX_NAME_MAX + 1);
  if (length > NAMED_MUTEX_NAME_MAX) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  // A backslash would pick a namespace ("Global\..."), a slash is refused as on POSIX.
  return std::strpbrk(name, "/\\") == nullptr;
}

// Named objects have no folder on Windows: they live in the session's object namespace.
std::string NamedMutexDirectory() { return {}; }

NamedMutexStatus CreateMutexA(const char* name, NamedMutexHandle* handle) {
  if (handle != nullptr) *handle = nullptr;
  if (handle == nullptr || !IsValidNamedMutexName(name)) return NamedMutexStatus::kFailed;
  HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name);
  if (mutex == nullptr) return NamedMutexStatus::kFailed;
  // Another handle to the name exists, in this process or another: the mutex is not ours to own
  // (the system opened it without granting ownership).
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return NamedMutexStatus::kExisted;
  }
  *handle = mutex;
  return NamedMutexStatus::kCreated;
}

void CloseHandle(NamedMutexHandle handle) {
  if (handle == nullptr) return;
  ::ReleaseMutex(handle);
  ::CloseHandle(handle);
}

}  // namespace kernel
