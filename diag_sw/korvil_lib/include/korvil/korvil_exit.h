/// @file
/// What the exit sequence reads of an attach step's trace thread, and the facility's own module
/// record whose points the exit sequence writes. The library starts no trace thread; an attach
/// step that does fills KorvilTraceThread and an event (kernel::Event, kernel/event.h) and hands
/// them over in korvil_instance.
#pragma once

#include "kernel/sync_types.h"
#include "korvil/korvil_export.h"
#include "korvil/korvil_records.h"

/// A joinable thread; at process detach the exit sequence waits for it to end and joins it.
struct KorvilTraceThread {
  /// The thread, joinable.
  kernel::ThreadHandle thread;
};

/// How long process detach waits for the trace thread.
constexpr unsigned KORVIL_EXIT_WAIT_MS = 500;

extern "C" {
/// The module "korvil_lib": its source-file record carries the path, its points do not.
KORVIL_API extern KorvilModule korvil_lib_module;
}
