// What the exit sequence reads of an attach step's trace thread, and the facility's own module
// record whose points the exit sequence writes. The library starts no trace thread; an attach
// step that does fills KorvilTraceThread and KorvilEvent and hands them over in korvil_instance.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "korvil/korvil_export.h"
#include "korvil/korvil_records.h"

// An event that stays signalled once set (until the waiter resets it by hand).
struct KorvilEvent {
  pthread_mutex_t mutex;
  pthread_cond_t condition;  // on CLOCK_MONOTONIC, see korvil_event_init
  bool signalled;
};

// A joinable thread; at process detach the exit sequence waits for it to end and joins it.
struct KorvilTraceThread {
  pthread_t thread;
};

// Results of a wait, with the values the trace reader knows them by.
constexpr std::uint32_t KORVIL_WAIT_OBJECT_0 = 0;
constexpr std::uint32_t KORVIL_WAIT_TIMEOUT = 0x102;
constexpr std::uint32_t KORVIL_WAIT_FAILED = 0xFFFFFFFF;

// How long process detach waits for the trace thread.
constexpr unsigned KORVIL_EXIT_WAIT_MS = 500;

extern "C" {
// The module "korvil_lib": its source-file record carries the path, its points do not.
KORVIL_API extern KorvilModule korvil_lib_module;

KORVIL_API void korvil_event_init(KorvilEvent* event);
KORVIL_API void korvil_event_signal(KorvilEvent* event);
// Waits until the event is signalled or `milliseconds` have passed: one of KORVIL_WAIT_*.
KORVIL_API std::uint32_t korvil_event_wait(KorvilEvent* event, unsigned milliseconds);
// Waits until the thread has ended and joins it, or gives up after `milliseconds`.
KORVIL_API std::uint32_t korvil_thread_wait(KorvilTraceThread* thread, unsigned milliseconds);
}
