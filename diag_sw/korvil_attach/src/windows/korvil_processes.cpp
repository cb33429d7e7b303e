// The clocks of the buffer's time stamps, and the processes its rows name, on Windows: a process
// that is gone can't be opened (or its handle is signalled); its creation time tells it apart
// from another process that got its id later.
#include <windows.h>

#include <chrono>

#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::layout {
namespace {

template <typename Clock>
std::uint64_t ClockNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
          .count());
}

}  // namespace

std::uint64_t MonotonicNs() { return ClockNs<std::chrono::steady_clock>(); }
std::uint64_t WallNs() { return ClockNs<std::chrono::system_clock>(); }

bool ProcessGone(std::uint32_t pid) {
  if (pid == 0) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  // No process of that id: gone. One this user may not open is there all the same.
  if (process == nullptr) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  // Someone still holds a handle of a process that has ended.
  const bool ended = ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  ::CloseHandle(process);
  return ended;
}

std::uint64_t ProcessStartTicks(std::uint32_t pid) {
  if (pid == 0) return 0;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return 0;
  FILETIME created{}, exited{}, inKernel{}, inUser{};
  const bool known = ::GetProcessTimes(process, &created, &exited, &inKernel, &inUser) != 0;
  ::CloseHandle(process);
  if (!known) return 0;
  // In 100 ns since 1601.
  return std::uint64_t{created.dwHighDateTime} << 32 | created.dwLowDateTime;
}

}  // namespace korvil_attach::layout
