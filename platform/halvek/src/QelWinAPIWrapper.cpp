#include "halvek/QelWinAPIWrapper.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kernel/runtime_directory.h"

IQelWinAPIWrapper::~IQelWinAPIWrapper() = default;

CQelWinAPIWrapper::CQelWinAPIWrapper() = default;
CQelWinAPIWrapper::~CQelWinAPIWrapper() = default;

int CQelWinAPIWrapper::OpenSharedMemory(const char* name, int flags, mode_t mode) {
  // Descriptors never leak into programs the host starts, and never take the place of a closed
  // standard stream, whose next write would land in the section.
  const int descriptor = shm_open(name, flags | O_CLOEXEC, mode);
  if (descriptor < 0 || descriptor > STDERR_FILENO) return descriptor;
  const int moved = kernel::AboveStandard(descriptor);
  if (moved < 0) {
    const int error = errno;
    if ((flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) shm_unlink(name);  // made just now
    errno = error;
  }
  return moved;
}

int CQelWinAPIWrapper::SetSharedMemorySize(int descriptor, std::uint64_t bytes) {
  if (bytes > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EFBIG;
    return -1;
  }
  int result;
  do result = ftruncate(descriptor, static_cast<off_t>(bytes));
  while (result != 0 && errno == EINTR);
  if (result != 0 || bytes == 0) return result;
  // The pages are taken now: on a full file system a section whose pages were only promised
  // would end the process that first touches one with a bus error.
  do result = posix_fallocate(descriptor, 0, static_cast<off_t>(bytes));
  while (result == EINTR);
  if (result != 0) {
    errno = result;
    return -1;
  }
  return 0;
}

int CQelWinAPIWrapper::GetSharedMemorySize(int descriptor, std::uint64_t& bytes) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return -1;
  bytes = static_cast<std::uint64_t>(status.st_size);
  return 0;
}

void* CQelWinAPIWrapper::MapSharedMemory(int descriptor, std::size_t bytes) {
  void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
  return view == MAP_FAILED ? nullptr : view;
}

void* CQelWinAPIWrapper::MapAnonymousMemory(std::size_t bytes, bool shared) {
  void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                    (shared ? MAP_SHARED : MAP_PRIVATE) | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return view == MAP_FAILED ? nullptr : view;
}

int CQelWinAPIWrapper::UnmapSharedMemory(void* view, std::size_t bytes) {
  return munmap(view, bytes);
}

// Not retried on EINTR: on Linux the descriptor is gone whatever close answers.
int CQelWinAPIWrapper::CloseSharedMemory(int descriptor) { return close(descriptor); }

int CQelWinAPIWrapper::UnlinkSharedMemory(const char* name) { return shm_unlink(name); }

int CQelWinAPIWrapper::GetSharedMemoryOwner(int descriptor, uid_t& owner, mode_t& mode) {
  struct stat status;
  if (fstat(descriptor, &status) != 0) return -1;
  owner = status.st_uid;
  mode = status.st_mode;
  return 0;
}
