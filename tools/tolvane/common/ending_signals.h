// The signals that end a command which made something that must be removed again: while it
// runs they stay blocked and pending, and the command looks for them where it can stop cleanly.
#pragma once

#include <memory>

namespace tolvane_cli {

// What a child process starts with: the signal mask from before the block (signal_mask.h).
struct SignalMaskBefore;

// Blocks the ending signals (SIGINT, SIGTERM, SIGHUP and SIGQUIT; on Windows the console's
// interrupt, break and close events) for its lifetime, and gives back what it found.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked();
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;
  ~EndingSignalsBlocked();

  // The mask from before, for a child process to start with.
  const SignalMaskBefore& Before() const { return *m_before; }

 private:
  std::unique_ptr<SignalMaskBefore> m_before;
};

// An ending signal that is pending (and now taken), or 0.
int TakePendingEndingSignal();

// Waits for an ending signal and answers it.
int WaitForEndingSignal();

// The same, but answers 0 when, before one came, the reader of
// standard output went away.
int WaitForEndingSignalOrGoneOutput();

}  // namespace tolvane_cli
