// A follower's waits on Windows: the console's interrupt and break events end it as SIGINT and
// SIGTERM do on POSIX, and a buffer's name is looked up through the attach step.
#include <windows.h>

#include <atomic>

#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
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

bool MadeAgain(const std::string& name, std::uint64_t createdMonoNs) {
  korvil_attach::Mapping other;
  std::string ignored;
  if (!korvil_attach::OpenExisting(name, other, ignored)) return false;
  const auto* system = reinterpret_cast<const korvil_attach::layout::SystemHeader*>(other.base);
  const bool again = system->createdMonoNs != createdMonoNs;
  korvil_attach::Unmap(other);
  return again;
}

}  // namespace tolvane_cli
