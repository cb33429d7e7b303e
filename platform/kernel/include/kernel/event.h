/// @file
/// Events and timed waits: a manual-reset event (it stays signalled once set), a wait for it with
/// a timeout, and a wait for a thread's end with a timeout, on the monotonic clock, as the
/// exit sequence and an attach step's trace thread use them.
#pragma once

#include "kernel/sync_types.h"
#include "kernel/windows_types.h"

#ifdef _WIN32
// The wait results are the system's macros there; here they are names of this namespace, with
// the same values, as on POSIX.
#undef WAIT_OBJECT_0
#undef WAIT_TIMEOUT
#undef WAIT_FAILED
#else
#include <pthread.h>
#include <time.h>
#endif

namespace kernel {

// Results of a wait, with the values the trace reader knows them by.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 0x102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

#ifdef _WIN32

struct Event {
  HANDLE handle;  // a manual-reset event of this process; null when it could not be made
};

#else

// The moment `milliseconds` from now on CLOCK_MONOTONIC, for a timed wait on that clock.
timespec MonotonicDeadlineAfter(unsigned long milliseconds);

struct Event {
  pthread_mutex_t mutex;
  pthread_cond_t condition;  // on CLOCK_MONOTONIC
  bool signalled;
};

#endif

// A manual-reset event that is not signalled yet, in storage the caller owns.
void CreateEvent(Event* event);
BOOL SetEvent(Event* event);

// Waits until the event is signalled or `milliseconds` have passed: one of the WAIT_ values.
DWORD WaitForSingleObject(Event* event, DWORD milliseconds);
// Waits until the thread has ended and joins it (on Windows: closes its handle), or gives up
// after `milliseconds` and leaves it as it is.
DWORD WaitForSingleObject(ThreadHandle thread, DWORD milliseconds);

}  // namespace kernel
