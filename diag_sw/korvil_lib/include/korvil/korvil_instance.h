/// @file
/// The process-wide trace instance: its name (reserved through a named mutex for the life of the
/// process), the numbering of the process's threads, the trace locks, and the fields an attach
/// step fills for a trace thread and shared blocks, which the exit sequence reads.
#pragma once

#include <cstdint>

#include "kernel/sync_types.h"
#include "kernel/windows_types.h"
#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_export.h"

/// The most instances of one process name.
constexpr unsigned KORVIL_INSTANCE_MAX = 99;
/// The thread slots of a process.
constexpr unsigned KORVIL_THREAD_SLOTS = 64;

/// Reasons of the start-up callback.
///@{
constexpr DWORD KORVIL_REASON_PROCESS_DETACH = 0;
constexpr DWORD KORVIL_REASON_PROCESS_ATTACH = 1;
constexpr DWORD KORVIL_REASON_THREAD_ATTACH = 2;
constexpr DWORD KORVIL_REASON_THREAD_DETACH = 3;
///@}

struct KorvilTraceThread;  ///< a trace thread an attach step may start; none in this library
namespace kernel {
struct Event;  ///< the event that wakes it (kernel/event.h)
}

/// The process-wide trace instance.
struct KorvilInstance {
  void* instanceMutex;           ///< the named mutex that reserves the instance number, or null
  std::uint16_t instanceNumber;  ///< 1..99, 0 when none was free
  char processName[KORVIL_PROCESS_NAME_SIZE];  ///< the process's name, NUL-terminated
  std::uint8_t processSlot;  ///< 1..KORVIL_PROCESS_SLOTS in the buffer's process masks, 0 = none
  kernel::CriticalSection slotLock;                        ///< guards threadSlots
  std::uint64_t threadSlots;                               ///< bit n set: slot n + 1 taken
  kernel::TlsIndex tlsIndex;                               ///< each thread's slot number
  std::uint8_t useMutexes;                                 ///< non-zero in mutex mode
  kernel::SharedLock lockMutex[KORVIL_LOCK_COUNT];         ///< process-shared mutexes in mutex mode
  kernel::CriticalSection lockSection[KORVIL_LOCK_COUNT];  ///< the trace locks of this process
  void* systemHeader;                                      ///< a KorvilSystemHeader
  KorvilTraceThread* traceThread;  ///< an attach step's trace thread, or null
  kernel::Event* wakeEvent;        ///< the event that wakes the trace thread, or null
  std::uint8_t threadStopped;      ///< non-zero once the trace thread has stopped
  std::uint8_t terminateRequest;   ///< non-zero asks the trace thread to end
  void* processBlock;              ///< a KorvilProcessBlock
};

extern "C" {
/// The process's trace instance, filled at start-up.
KORVIL_API extern KorvilInstance korvil_instance;

/// The start-up callback: process attach and detach come from the library's constructor and
/// destructor, a thread's attach from its first call into the facility, its detach from thread
/// exit. Any other reason does nothing.
KORVIL_API void korvil_startup_callback(HINSTANCE module, DWORD reason, void* reserved);

/// The calling thread's slot (1..64, 0 = none), attaching the thread if it is new.
KORVIL_API unsigned korvil_thread_slot(void);
}
