#include "kernel/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/runtime_directory.h"

namespace kernel {
namespace {

// A handle is the lock file's descriptor plus one, so that descriptor 0 is not the null handle.
// Nothing is allocated: the holder of a name may keep it until the process ends.
NamedMutexHandle HandleOf(int fd) {
  return reinterpret_cast<NamedMutexHandle>(static_cast<std::intptr_t>(fd) + 1);
}
int DescriptorOf(NamedMutexHandle handle) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}

}  // namespace

bool IsValidNamedMutexName(const char* name) {
  if (name == nullptr || name[0] == '\0') return false;
  const std::size_t length = strnlen(name, NAMED_MUTEX_NAME_MAX + 1);
  if (length > NAMED_MUTEX_NAME_MAX) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strchr(name, '/') == nullptr;
}

std::string NamedMutexDirectory() {
  std::string chosen;
  const int fd = OpenRuntimeDirectory(&chosen);
  if (fd < 0) return {};
  close(fd);
  return chosen;
}

NamedMutexStatus CreateMutexA(const char* name, NamedMutexHandle* handle) {
  if (handle != nullptr) *handle = nullptr;
  if (handle == nullptr || !IsValidNamedMutexName(name)) return NamedMutexStatus::kFailed;
  const int directory = OpenRuntimeDirectory(nullptr);
  if (directory < 0) return NamedMutexStatus::kFailed;
  const int fd = AboveStandard(openat(
      directory, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR));
  close(directory);
  if (fd < 0) return NamedMutexStatus::kFailed;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
    close(fd);
    return NamedMutexStatus::kFailed;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const bool held = errno == EWOULDBLOCK;
    close(fd);
    return held ? NamedMutexStatus::kExisted : NamedMutexStatus::kFailed;
  }
  *handle = HandleOf(fd);
  return NamedMutexStatus::kCreated;
}

void CloseHandle(NamedMutexHandle handle) {
  if (handle == nullptr) return;
  // Closing the only descriptor of the open file drops its lock.
  close(DescriptorOf(handle));
}

}  // namespace kernel
