// A trace buffer's object on POSIX: shared memory from shm_open, mode 0600, in /dev/shm on Linux.
// Its creator holds an exclusive flock on it from just after creating it until the buffer is
// ready; the kernel drops the lock with the creator. A view keeps the object, so a joiner closes
// its descriptor once it is mapped.
#include "korvil_shared_object.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel/posix_object_name.h"
#include "kernel/text_encoding.h"

namespace korvil_attach {

std::string SharedObjectName(const std::string& name) {
  if (kernel::Utf8InvalidAt(name) != std::string::npos) return std::string();  // not UTF-8
  // Refused as every shared memory's name is that would be a semaphore's file ("sem.").
  return kernel::PosixSharedMemoryName(kernel::Utf8ToWide(name));
}

namespace detail {
namespace {

// Where POSIX shared memory objects lie on Linux: shm_open("/NAME") is this folder's NAME.
constexpr const char* kSharedMemoryFolder = "/dev/shm";
// Between creating the object and locking it, its creator leaves it empty for a moment: an empty
// object that no one locks is taken as left behind only once it is older than this.
constexpr time_t kEmptyGraceSeconds = 2;

int Fd(const Mapping& m) { return static_cast<int>(m.object); }

// False with errno set when the file system has no room for the object's `bytes`.
bool TakePages(int fd, std::uint64_t bytes) {
  int result;
  do result = posix_fallocate(fd, 0, static_cast<off_t>(bytes));
  while (result == EINTR);
  errno = result;
  return result == 0;
}

}  // namespace

std::string SystemErrorText() { return std::strerror(errno); }

Made CreateObject(const std::string& name, std::uint64_t bytes, Mapping& m) {
  const std::string object = SharedObjectName(name);
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return errno == EEXIST ? Made::kExists : Made::kFailed;
  // The lock before anything else: whoever finds the object unfinished can tell a creator at
  // work from one that is gone.
  // The pages are taken now: on a full file system a buffer whose pages were only promised
  // would end the process with a bus error at the first entry that touches one.
  if (flock(fd, LOCK_EX) != 0 || fchmod(fd, 0600) != 0 ||
      ftruncate(fd, static_cast<off_t>(bytes)) != 0 || !TakePages(fd, bytes)) {
    const int saved = errno;
    shm_unlink(object.c_str());
    close(fd);
    errno = saved;
    return Made::kUnsized;
  }
  m.object = fd;
  m.makingLock = fd;  // the flock is on the object's own descriptor
  return Made::kCreated;
}

Opened OpenObject(const std::string& name, bool readOnly, Mapping& m) {
  // Non-blocking, so that a FIFO of a buffer's name never holds a reader up.
  const int flags = readOnly ? O_RDONLY | O_NONBLOCK : O_RDWR;
  const int fd = shm_open(SharedObjectName(name).c_str(), flags | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT ? Opened::kMissing : Opened::kFailed;
  m.object = fd;
  return Opened::kOpened;
}

Owner OwnerOf(const Mapping& m) {
  struct stat st {};
  if (fstat(Fd(m), &st) != 0) return Owner::kUnknown;
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
    return Owner::kOther;
  return Owner::kThisUser;
}

bool ObjectSize(const Mapping& m, std::uint64_t& bytes) {
  struct stat st {};
  if (fstat(Fd(m), &st) != 0) return false;
  bytes = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void* MapObject(const Mapping& m, std::size_t bytes, bool readOnly, bool populate) {
  void* view = mmap(nullptr, bytes, readOnly ? PROT_READ : PROT_READ | PROT_WRITE,
                    MAP_SHARED | (populate ? MAP_POPULATE : 0), Fd(m), 0);
  return view == MAP_FAILED ? nullptr : view;
}

void UnmapObject(void* view, std::size_t bytes) {
  if (view != nullptr) munmap(view, bytes);
}

bool WriteObject(const Mapping& m, const void* from, std::size_t bytes) {
  return pwrite(Fd(m), from, bytes, 0) == static_cast<ssize_t>(bytes);
}

bool ReadObject(const Mapping& m, void* into, std::size_t bytes) {
  return pread(Fd(m), into, bytes, 0) == static_cast<ssize_t>(bytes);
}

bool BeingMade(const Mapping& m) {
  if (flock(Fd(m), LOCK_SH | LOCK_NB) != 0) return true;  // its creator is at work
  flock(Fd(m), LOCK_UN);
  return false;
}

bool CreatorGone(const Mapping& m) {
  struct stat st {};
  if (BeingMade(m) || fstat(Fd(m), &st) != 0) return false;
  if (st.st_size > 0) return true;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - st.st_ctim.tv_sec > kEmptyGraceSeconds;
}

void EndMaking(Mapping& m) {
  if (m.makingLock < 0) return;
  flock(static_cast<int>(m.makingLock), LOCK_UN);
  close(static_cast<int>(m.makingLock));
  m.makingLock = -1;
  m.object = -1;
}

void HoldWhileMapped(Mapping& m) {
  if (m.object < 0 || m.makingLock >= 0) return;  // the creator keeps its lock's descriptor
  close(Fd(m));
  m.object = -1;
}

void CloseObject(Mapping& m) {
  if (m.object >= 0) close(Fd(m));
  if (m.makingLock >= 0 && m.makingLock != m.object) close(static_cast<int>(m.makingLock));
  m.object = -1;
  m.makingLock = -1;
}

bool RemoveObject(const std::string& name) {
  return shm_unlink(SharedObjectName(name).c_str()) == 0;
}

std::vector<std::string> ObjectNames() {
  std::vector<std::string> names;
  DIR* folder = opendir(kSharedMemoryFolder);
  if (folder == nullptr) return names;
  while (const dirent* entry = readdir(folder)) {
    const std::string name = entry->d_name;
    // Semaphores ("sem.NAME") lie here too.
    if (name == "." || name == ".." || name.rfind("sem.", 0) == 0) continue;
    names.push_back(name);
  }
  closedir(folder);
  return names;
}

}  // namespace detail
}  // namespace korvil_attach
