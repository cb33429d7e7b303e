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

// A descriptor of ours never takes the place of a standard one: a process started with 0, 1 or 2
// closed would otherwise write its output into our file, and lose it (and the lock on it) when it
// points them at /dev/null. -1 stays -1.
int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// Opens `path` as a directory that is no link, is ours, and that nobody else may write into;
// -1 otherwise. Everything after this goes through the descriptor, so the checks hold for the
// directory actually used.
int OpenPrivateDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return -1;
  const int fd = AboveStandard(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string FallbackDirectory() {
  const char* base = getenv("TMPDIR");
  if (base == nullptr || base[0] != '/') base = "/tmp";
  std::string path = base;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "/tolvane-%u", static_cast<unsigned>(geteuid()));
  return path == "/" ? std::string(leaf) : path + leaf;
}

// The runtime directory and its open descriptor (-1 when none is usable).
int OpenRuntimeDirectory(std::string* chosen) {
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    const int fd = OpenPrivateDirectory(runtime);
    if (fd >= 0) {
      if (chosen != nullptr) *chosen = runtime;
      return fd;
    }
  }
  const std::string fallback = FallbackDirectory();
  // An existing entry of that name is checked, never replaced: a link or somebody else's folder
  // makes the directory unusable rather than redirected.
  if (mkdir(fallback.c_str(), S_IRWXU) != 0 && errno != EEXIST) return -1;
  const int fd = OpenPrivateDirectory(fallback);
  if (fd >= 0 && chosen != nullptr) *chosen = fallback;
  return fd;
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
