// Starting the trace thread of a process with a slot in a shared buffer, as each platform starts
// a thread: a pthread with every signal blocked (they stay with the process's other threads) on
// POSIX, a thread of CreateThread on Windows.
#pragma once

#include "korvil/korvil_exit.h"

namespace korvil_attach::detail {

// Starts a thread running `main(context)`; its handle goes to `thread`, joinable (the exit
// sequence waits for it). False when the system could not start it.
bool StartTraceThread(KorvilTraceThread& thread, void* (*main)(void*), void* context);

}  // namespace korvil_attach::detail
