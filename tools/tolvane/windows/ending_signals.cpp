// The ending signals on Windows are the console's control events: while a command blocks them a
// handler takes each one (the process lives on) and keeps it as the signal it stands for, for the
// command to see where it can stop cleanly. The handler runs on a thread of its own, so what it
// keeps is an atomic and an event; they live as long as the process, as the handler might.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "common/ending_signals.h"
#include "common/output_gone.h"

namespace tolvane_cli {

struct SignalMaskBefore {};

namespace {

struct Pending {
  std::atomic<int> signal{0};
  HANDLE came = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

Pending& ThePending() {
  static Pending pending;
  return pending;
}

// SIGHUP as POSIX numbers it: a closed console window.
constexpr int kHangUp = 1;

BOOL WINAPI OnControl(DWORD event) {
  int signal = 0;
  switch (event) {
    case CTRL_C_EVENT:
      signal = SIGINT;
      break;
    case CTRL_BREAK_EVENT:
      signal = SIGTERM;
      break;
    case CTRL_CLOSE_EVENT:
      signal = kHangUp;
      break;
    default:
      return FALSE;
  }
  Pending& pending = ThePending();
  int none = 0;
  pending.signal.compare_exchange_strong(none, signal);
  SetEvent(pending.came);
  return TRUE;
}

}  // namespace

EndingSignalsBlocked::EndingSignalsBlocked() : m_before(std::make_unique<SignalMaskBefore>()) {
  ThePending();
  SetConsoleCtrlHandler(OnControl, TRUE);
}

EndingSignalsBlocked::~EndingSignalsBlocked() { SetConsoleCtrlHandler(OnControl, FALSE); }

int TakePendingEndingSignal() {
  Pending& pending = ThePending();
  const int signal = pending.signal.exchange(0);
  if (signal != 0) ResetEvent(pending.came);
  return signal;
}

int WaitForEndingSignal() {
  for (;;) {
    WaitForSingleObject(ThePending().came, INFINITE);
    if (const int signal = TakePendingEndingSignal()) return signal;
  }
}

int WaitForEndingSignalOrGoneOutput() {
  // A pipe's closed end is no event to wait on: it is looked for between short waits.
  for (;;) {
    WaitForSingleObject(ThePending().came, 100);
    if (const int signal = TakePendingEndingSignal()) return signal;
    if (OutputGone()) return 0;
  }
}

}  // namespace tolvane_cli
