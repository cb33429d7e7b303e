// The signals that end a command which made something that must be removed again: while it
// runs they stay blocked and pending, and the command looks for them where it can stop cleanly.
#pragma once

#include <signal.h>

namespace tolvane_cli {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
sigset_t EndingSignals();

// Blocks the ending signals for its lifetime, and gives back the mask it found.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
  ~EndingSignalsBlocked();

  // The mask from before, for a child process to start with.
  const sigset_t& Before() const { return m_before; }

 private:
  sigset_t m_before;
};

// An ending signal that is pending (and now taken), or 0.
int TakePendingEndingSignal();

// Waits for an ending signal and answers it.
int WaitForEndingSignal();

// The same, but answers 0 when, before one came, the reader of
// standard output went away.
int WaitForEndingSignalOrGoneOutput();

}  // namespace tolvane_cli
