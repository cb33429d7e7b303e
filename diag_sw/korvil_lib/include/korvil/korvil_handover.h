// What an attach step hands to the trace instance and takes back again: the trace locks of an
// attached buffer, the process's slot and blocks in a shared buffer (which the exit sequence
// leaves), its trace thread and the event that wakes it. The library never calls these itself.
#pragma once

#include <cstdint>

#include "kernel/sync_types.h"
#include "korvil/korvil_export.h"
#include "korvil/korvil_instance.h"

extern "C" {
// The trace locks become these KORVIL_LOCK_COUNT process-shared locks.
KORVIL_API void korvil_handover_locks(const kernel::SharedLock* mutexes);

// The process took slot `slot` (1..KORVIL_PROCESS_SLOTS) of a shared buffer whose system header
// and process block these are.
KORVIL_API void korvil_handover_slot(std::uint8_t slot, void* systemHeader, void* processBlock);
// Its slot went to another process: the exit sequence leaves the blocks alone.
KORVIL_API void korvil_handover_slot_lost(void);
// The process's slot, 0 for none.
KORVIL_API std::uint8_t korvil_handover_current_slot(void);

// A trace thread is about to start, woken by `wake`; then it started (null: it did not).
KORVIL_API void korvil_handover_thread_starting(kernel::Event* wake);
KORVIL_API void korvil_handover_thread_started(KorvilTraceThread* thread);
// True once the exit sequence asks the trace thread to end; the thread says it has ended.
KORVIL_API bool korvil_handover_thread_to_end(void);
KORVIL_API void korvil_handover_thread_ended(void);

// In a child forked after the attach: neither its parent's slot and blocks nor its trace thread
// are the child's.
KORVIL_API void korvil_handover_forget_in_child(void);
}
