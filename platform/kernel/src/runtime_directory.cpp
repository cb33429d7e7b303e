#include "kernel/runtime_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace kernel {
namespace {

// Whether the open directory `fd` is ours and nobody else may write into it.
bool IsPrivate(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int Checked(int fd) {
  if (fd >= 0 && !IsPrivate(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Opens `path` as a directory that is no link, is ours, and that nobody else may write into;
// -1 otherwise.
int OpenPrivateDirectory(const std::string& path) {
  if (path.empty() || path[0] != '/') return -1;
  return Checked(
      AboveStandard(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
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

}  // namespace

int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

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

int OpenPrivateFolderAt(int parent, const char* name) {
  if (mkdirat(parent, name, S_IRWXU) != 0 && errno != EEXIST) return -1;
  return Checked(
      AboveStandard(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

}  // namespace kernel
