/*
 * Fills and clears the fields of korvil_instance through which an attach step, its trace thread
 * and the exit sequence work together.
 */
#include "korvil/korvil_handover.h"

#include <algorithm>

void korvil_handover_locks(const kernel::SharedLock* mutexes) {
  std::copy(mutexes, mutexes + KORVIL_LOCK_COUNT, korvil_instance.lockMutex);
  // Stored last with release order, so that a thread that sees mutex mode on also sees the copied
  // pointers.
  __atomic_store_n(&korvil_instance.useMutexes, std::uint8_t{1}, __ATOMIC_RELEASE);
}

void korvil_handover_slot(std::uint8_t slot, void* systemHeader, void* processBlock) {
  korvil_instance.processSlot = slot;
  korvil_instance.systemHeader = systemHeader;
  korvil_instance.processBlock = processBlock;
}

void korvil_handover_slot_lost(void) {
  // With slot 0 the exit sequence clears no mask bit, which may be another process's by now.
  __atomic_store_n(&korvil_instance.processSlot, std::uint8_t{0}, __ATOMIC_RELEASE);
  __atomic_store_n(&korvil_instance.systemHeader, nullptr, __ATOMIC_RELEASE);
  __atomic_store_n(&korvil_instance.processBlock, nullptr, __ATOMIC_RELEASE);
}

std::uint8_t korvil_handover_current_slot(void) {
  return __atomic_load_n(&korvil_instance.processSlot, __ATOMIC_RELAXED);
}

void korvil_handover_thread_starting(kernel::Event* wake) {
  // A request left at 1 would make korvil_handover_thread_to_end answer true at once.
  korvil_instance.terminateRequest = 0;
  korvil_instance.threadStopped = 0;
  korvil_instance.wakeEvent = wake;
}

void korvil_handover_thread_started(KorvilTraceThread* thread) {
  if (thread != nullptr) korvil_instance.traceThread = thread;
}

bool korvil_handover_thread_to_end(void) {
  return __atomic_load_n(&korvil_instance.terminateRequest, __ATOMIC_ACQUIRE) != 0;
}

void korvil_handover_thread_ended(void) {
  __atomic_store_n(&korvil_instance.threadStopped, std::uint8_t{1}, __ATOMIC_RELEASE);
}

void korvil_handover_forget_in_child(void) {
  // A fork's child has no trace thread to wait for, and its exit must not clear the parent's mask
  // bits.
  korvil_instance.processSlot = 0;
  korvil_instance.systemHeader = nullptr;
  korvil_instance.processBlock = nullptr;
  korvil_instance.traceThread = nullptr;
  korvil_instance.wakeEvent = nullptr;
}
