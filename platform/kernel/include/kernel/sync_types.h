// The types of the trace instance's locks, thread-local value and threads, as each platform has
// them: a critical section, a thread-local-storage index and a thread handle on Windows, a mutex,
// a key and a pthread_t on POSIX. A lock that processes share is a mutex handle on Windows and a
// process-shared mutex in shared memory on POSIX.
#pragma once

#include "kernel/windows_types.h"

#ifndef _WIN32
#include <pthread.h>
#endif

namespace kernel {

#ifdef _WIN32
using CriticalSection = CRITICAL_SECTION;
using TlsIndex = DWORD;
using SharedLock = HANDLE;
using ThreadHandle = HANDLE;
#else
using CriticalSection = pthread_mutex_t;
using TlsIndex = pthread_key_t;
using SharedLock = pthread_mutex_t*;
using ThreadHandle = pthread_t;
#endif

}  // namespace kernel
