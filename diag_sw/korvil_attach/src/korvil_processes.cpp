// The clocks of the buffer's time stamps, and the processes its rows name, on POSIX: kill(pid, 0)
// tells whether a process is there, /proc/PID/stat when it started (so that a pid used again by
// another process is told apart).
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::layout {
namespace {

std::uint64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
         static_cast<std::uint64_t>(now.tv_nsec);
}

}  // namespace

std::uint64_t MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }
std::uint64_t WallNs() { return ClockNs(CLOCK_REALTIME); }

bool ProcessGone(std::uint32_t pid) {
  if (pid == 0) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

std::uint64_t ProcessStartTicks(std::uint32_t pid) {
  if (pid == 0) return 0;
  char path[32];
  std::snprintf(path, sizeof path, "/proc/%u/stat", pid);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[1024];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return 0;
  text[n] = 0;
  // The name in parentheses may hold anything: the fields are counted after its last ')'.
  const char* at = std::strrchr(text, ')');
  if (at == nullptr) return 0;
  // Field 22, the start time, is the 20th after the name.
  for (int field = 0; field < 20 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
  return at != nullptr ? std::strtoull(at + 1, nullptr, 10) : 0;
}

}  // namespace korvil_attach::layout
