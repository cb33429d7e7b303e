#include "program_start.h"

#include <signal.h>

int main(int argc, char** argv) {
  // A reader that goes away (tolvane ipc --create ... | head) must not end a command before it
  // removes what it made: the write fails with EPIPE instead, each command ends on it, and the
  // exit status says so.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  return tolvane_cli::RunProgram(tolvane_cli::Args(argv + 1, argv + argc));
}
