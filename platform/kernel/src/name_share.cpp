#include "kernel/name_share.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "kernel/runtime_directory.h"

namespace kernel {
namespace {

// A last holder keeps newcomers out only while it removes a name: wait for it that long, and
// give up at the end rather than wait on a process that keeps the lock for ever.
constexpr int kWaitMilliseconds = 5000;
// A share taken in a lock file that its last holder removed meanwhile is taken again in the file
// that now has the name; a few rounds, then give up.
constexpr int kTakeAttempts = 8;

const char* FolderOf(NamedObjectKind kind) {
  return kind == NamedObjectKind::kSemaphore ? "tolvane-sem" : "tolvane-shm";
}

// The folder of the lock files of `kind`, or -1.
int OpenFolder(NamedObjectKind kind) {
  const int runtime = OpenRuntimeDirectory(nullptr);
  if (runtime < 0) return -1;
  const int folder = OpenPrivateFolderAt(runtime, FolderOf(kind));
  close(runtime);
  return folder;
}

bool Lock(int fd, int operation) {
  int result;
  do result = flock(fd, operation);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

bool LockShared(int fd) {
  const timespec pause = {0, 1000000};
  for (int waited = 0; waited < kWaitMilliseconds; ++waited) {
    if (Lock(fd, LOCK_SH | LOCK_NB)) return true;
    if (errno != EWOULDBLOCK) return false;
    nanosleep(&pause, nullptr);
  }
  return false;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open lock file `fd` is still the one that `leaf` names in `folder`.
bool StillNamed(int folder, const char* leaf, int fd) {
  struct stat held, named;
  return fstat(fd, &held) == 0 && held.st_nlink > 0 &&
         fstatat(folder, leaf, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named);
}

}  // namespace

int TakeNameShare(NamedObjectKind kind, const std::string& objectName) {
  if (objectName.size() < 2 || objectName[0] != '/') return -1;
  const char* leaf = objectName.c_str() + 1;
  const int folder = OpenFolder(kind);
  if (folder < 0) return -1;
  int share = -1;
  for (int attempt = 0; attempt < kTakeAttempts && share < 0; ++attempt) {
    const int fd = AboveStandard(openat(
        folder, leaf, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, S_IRUSR | S_IWUSR));
    if (fd < 0) break;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        !LockShared(fd)) {
      close(fd);
      break;
    }
    // The last holder of this file may have removed it while we waited for the lock.
    if (StillNamed(folder, leaf, fd))
      share = fd;
    else
      close(fd);
  }
  close(folder);
  return share;
}

bool IsLastNameShare(int share, pid_t taker) {
  return share >= 0 && taker == getpid() && Lock(share, LOCK_EX | LOCK_NB);
}

void LeaveNameShare(int share, pid_t taker, NamedObjectKind kind, const std::string& objectName,
                    bool last) {
  if (share < 0) return;
  if (last && taker == getpid()) {
    const int folder = OpenFolder(kind);
    if (folder >= 0) {
      const char* leaf = objectName.c_str() + 1;
      if (StillNamed(folder, leaf, share)) unlinkat(folder, leaf, 0);
      close(folder);
    }
    // A forked child may hold this open file too: unlock it for all, so that nobody waits on a
    // file that no longer has the name.
    Lock(share, LOCK_UN);
  }
  close(share);
}

}  // namespace kernel
