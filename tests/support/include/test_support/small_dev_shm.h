// A /dev/shm of a few pages, in a mount namespace of a child process: where a shared object finds
// no room. Header-only.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "test_support/child_process.h"

namespace tolvane::test {

// Runs `body` in a child process whose /dev/shm is a tmpfs of 64 KByte. Gives the child's exit
// status, or -1 with `why` set when the system can give no such namespace.
inline int WithSmallDevShm(const std::function<int()>& body, std::string& why) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = StartChild([&] {
    close(pipeEnds[0]);
    const bool root = geteuid() == 0;
    char refused = 0;
    if (unshare(root ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      refused = 'u';
    } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
               mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) {
      refused = 'm';
    }
    (void)!write(pipeEnds[1], &refused, 1);
    close(pipeEnds[1]);
    return refused != 0 ? 0 : body();
  });
  close(pipeEnds[1]);
  char refused = 'x';
  if (read(pipeEnds[0], &refused, 1) != 1) refused = 'x';
  close(pipeEnds[0]);
  const int status = WaitChild(child);
  if (refused == 'u') why = "no mount namespace for this user";
  if (refused == 'm') why = "no tmpfs mount in the namespace";
  if (refused == 'x') why = "the child ended before it said";
  return refused == 0 ? status : -1;
}

}  // namespace tolvane::test
