// The trace thread on Windows: a thread of CreateThread, whose handle the exit sequence waits on
// at process detach, bounded (KORVIL_EXIT_WAIT_MS) and with the loader lock held. At the end of
// the process the system has ended every other thread before that, so the wait returns at once;
// should the library be unloaded while the process runs on, the thread does its last duties as
// soon as it is asked to, and only its own exit waits for the loader lock, so the wait ends at
// its bound and never deadlocks.
#include "korvil_trace_thread.h"

#include <windows.h>

namespace korvil_attach::detail {
namespace {

struct Start {
  void* (*main)(void*) = nullptr;
  void* context = nullptr;
};
Start start;  // one trace thread per process, started once

DWORD WINAPI Run(LPVOID given) {
  const Start& s = *static_cast<const Start*>(given);
  s.main(s.context);
  return 0;
}

}  // namespace

bool StartTraceThread(KorvilTraceThread& thread, void* (*main)(void*), void* context) {
  start = {main, context};
  thread.thread = ::CreateThread(nullptr, 0, Run, &start, 0, nullptr);
  return thread.thread != nullptr;
}

}  // namespace korvil_attach::detail
