/*
 * Each function here works on the same four signals, which EndingSignalsBlocked blocks in the
 * calling thread, so one that arrives stays pending until a wait function takes it. Those
 * functions need that block in force: an unblocked signal would act on the process before the wait
 * could take it.
 */
#include "ending_signals.h"

#include <pthread.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

#include "output_gone.h"
#include "signal_mask.h"

namespace tolvane_cli {
namespace {

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

}  // namespace

EndingSignalsBlocked::EndingSignalsBlocked() : m_before(std::make_unique<SignalMaskBefore>()) {
  const sigset_t ending = EndingSignals();
  // The same call saves the old mask, so a signal that was blocked before stays blocked after the
  // destructor.
  pthread_sigmask(SIG_BLOCK, &ending, &m_before->set);
}

EndingSignalsBlocked::~EndingSignalsBlocked() {
  pthread_sigmask(SIG_SETMASK, &m_before->set, nullptr);
}

int TakePendingEndingSignal() {
  const sigset_t ending = EndingSignals();
  const timespec now{0, 0};
  int signal;
  do {
    // With a zero timeout this only polls: nothing pending fails with EAGAIN, which ends the loop
    // and answers 0.
    signal = sigtimedwait(&ending, nullptr, &now);
  } while (signal < 0 && errno == EINTR);
  return signal > 0 ? signal : 0;
}

int WaitForEndingSignal() {
  const sigset_t ending = EndingSignals();
  int signal = 0;
  while (sigwait(&ending, &signal) != 0) {
  }
  return signal;
}

int WaitForEndingSignalOrGoneOutput() {
  const sigset_t ending = EndingSignals();
  // A pipe's closed end is no event a signal wait sees: it is looked for between short waits.
  const timespec period{0, 100 * 1000 * 1000};
  for (;;) {
    const int signal = sigtimedwait(&ending, nullptr, &period);
    if (signal > 0) return signal;
    // Reached on a timeout (100 ms) and on EINTR alike.
    if (OutputGone()) return 0;
  }
}

}  // namespace tolvane_cli
