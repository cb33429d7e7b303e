// A follower's waits on Windows: the console's interrupt and break events end it as SIGINT and
// SIGTERM do on POSIX.
#include <windows.h>

#include <atomic>

#include "trace/trace_wait.h"

namespace tolvane_cli {
namespace {

std::atomic<bool>& TheInterrupt() {
  static std::atomic<bool> interrupted{false};
  return interrupted;
}

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  TheInterrupt() = true;
  return TRUE;
}

}  // namespace

void CatchInterrupts() {
  TheInterrupt();
  SetConsoleCtrlHandler(OnControl, TRUE);
}

bool Interrupted() { return TheInterrupt(); }

void Pause(unsigned milliseconds) {
  for (unsigned waited = 0; waited < milliseconds && !Interrupted(); waited += 10) Sleep(10);
}

}  // namespace tolvane_cli
