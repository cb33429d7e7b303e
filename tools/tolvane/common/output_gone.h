// Whether the reader of this program's output went away. Broken-pipe signals are ignored in
// every command (a command that made something must live to remove it), so a write into a pipe
// nobody reads fails with EPIPE instead; a command that waits without writing asks here.
#pragma once

namespace tolvane_cli {

// True when `descriptor` is a pipe or socket whose reading side is closed. A terminal or a file
// never goes away this way.
bool OutputGone(int descriptor = 1);

}  // namespace tolvane_cli
