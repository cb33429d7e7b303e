// The signal mask of a process as EndingSignalsBlocked found it (POSIX).
#pragma once

#include <signal.h>

namespace tolvane_cli {

struct SignalMaskBefore {
  sigset_t set;
};

}  // namespace tolvane_cli
