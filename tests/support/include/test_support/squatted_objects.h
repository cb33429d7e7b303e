// Semaphores and shared memories made behind the library's back, as another user (or a careless
// one) would leave them: made with the system calls, then given an owner and a mode. Handing an
// object to another user needs root; the cases that do say so (see root_only.h). Header-only.
#pragma once

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "test_support/ipc_names.h"
#include "test_support/root_only.h"

namespace tolvane::test {

// Who owns a squatted object and what its mode is; `needsRoot` says why a case needs root (null
// when it does not).
struct Squatter {
  const char* what;
  uid_t owner;
  mode_t mode;
  bool accepted;  // whether the library may take the object as its own
  const char* needsRoot;
};

// Owned by another user, or open for group or others to write: refused. Readable by others only:
// taken, nobody else can change it.
inline const Squatter kSquatters[] = {
    {"another user's, mode 0666", kNobody, 0666, false, "the object goes to another user"},
    {"another user's, mode 0600", kNobody, 0600, false, "the object goes to another user"},
    {"ours, mode 0666", geteuid(), 0666, false, nullptr},
    {"ours, group may write (0660)", geteuid(), 0660, false, nullptr},
    {"ours, readable by others (0644)", geteuid(), 0644, true, nullptr},
};

// Makes the semaphore `name` with count 0 and gives it `squatter`'s owner and mode.
inline bool SquatSemaphore(const std::wstring& name, const Squatter& squatter) {
  const std::string systemName = "/" + Narrow(name);
  sem_t* semaphore = sem_open(systemName.c_str(), O_CREAT | O_EXCL, 0600, 0u);
  if (semaphore == SEM_FAILED) return false;
  sem_close(semaphore);
  const std::string file = "/dev/shm/sem." + Narrow(name);
  return chown(file.c_str(), squatter.owner, static_cast<gid_t>(-1)) == 0 &&
         chmod(file.c_str(), squatter.mode) == 0;
}

// Makes the shared memory `name` of `bytes` bytes and gives it `squatter`'s owner and mode.
inline bool SquatSharedMemory(const std::wstring& name, const Squatter& squatter,
                              off_t bytes = 4096) {
  const int fd = shm_open(("/" + Narrow(name)).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const bool made = ftruncate(fd, bytes) == 0 &&
                    fchown(fd, squatter.owner, static_cast<gid_t>(-1)) == 0 &&
                    fchmod(fd, squatter.mode) == 0;
  close(fd);
  return made;
}

// Removes what a squatter made, if it is still there.
inline void RemoveSquattedSemaphore(const std::wstring& name) {
  sem_unlink(("/" + Narrow(name)).c_str());
}
inline void RemoveSquattedSharedMemory(const std::wstring& name) {
  shm_unlink(("/" + Narrow(name)).c_str());
}

}  // namespace tolvane::test
