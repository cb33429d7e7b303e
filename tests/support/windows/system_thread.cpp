/*
 * Runs a function on a thread created directly through the Win32 API, waits without a timeout for
 * it to end, and reports whether both the start and the wait succeeded.
 */
#include <windows.h>

#include "test_support/system_thread.h"

namespace tolvane::test {
namespace {

struct Start {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI Run(LPVOID start) {
  const Start& s = *static_cast<Start*>(start);
  s.body(s.argument);
  return 0;
}

}  // namespace

bool RunOnSystemThread(void (*body)(void*), void* argument) {
  Start start{body, argument};
  HANDLE thread = ::CreateThread(nullptr, 0, Run, &start, 0, nullptr);
  if (thread == nullptr) return false;
  const bool ended = ::WaitForSingleObject(thread, INFINITE) == WAIT_OBJECT_0;
  ::CloseHandle(thread);
  return ended;
}

}  // namespace tolvane::test
