// Events and waits on Windows: the system's manual-reset events and thread handles.
#include "kernel/event.h"

namespace kernel {
namespace {

DWORD WaitResult(DWORD result) {
  if (result == 0) return WAIT_OBJECT_0;  // the system's WAIT_OBJECT_0
  return result == 0x102 ? WAIT_TIMEOUT : WAIT_FAILED;
}

}  // namespace

void CreateEvent(Event* event) { event->handle = ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

BOOL SetEvent(Event* event) { return event->handle != nullptr && ::SetEvent(event->handle); }

DWORD WaitForSingleObject(Event* event, DWORD milliseconds) {
  if (event->handle == nullptr) return WAIT_FAILED;
  return WaitResult(::WaitForSingleObject(event->handle, milliseconds));
}

DWORD WaitForSingleObject(ThreadHandle thread, DWORD milliseconds) {
  const DWORD result = WaitResult(::WaitForSingleObject(thread, milliseconds));
  // The thread has ended: its handle is given back, as a join gives back a POSIX thread.
  if (result == WAIT_OBJECT_0) ::CloseHandle(thread);
  return result;
}

}  // namespace kernel
