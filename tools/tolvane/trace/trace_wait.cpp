/*
 * Turns SIGINT and SIGTERM into a flag that a loop polls between pauses; the handler only stores
 * to a volatile sig_atomic_t, which a signal handler may do.
 */
#include "trace_wait.h"

#include <signal.h>
#include <unistd.h>

namespace tolvane_cli {
namespace {

volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

}  // namespace

void CatchInterrupts() {
  struct sigaction stop {};
  stop.sa_handler = OnInterrupt;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGINT, &stop, nullptr);
  sigaction(SIGTERM, &stop, nullptr);
}

bool Interrupted() { return interrupted != 0; }

void Pause(unsigned milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000); }

}  // namespace tolvane_cli
