// The fork handlers of an attached process.
#pragma once

namespace korvil_attach::detail {

// Installs them once: a fork waits for a growth of the ring in progress, and a forked child
// starts without its parent's segment, process slot and trace thread (its exit must not clear
// the parent's bit).
void InstallForkHandlers();

}  // namespace korvil_attach::detail
