/// @file
/// High-resolution performance counter. Ticks are nanoseconds of CLOCK_MONOTONIC, so the
/// frequency is a fixed 1e9 per second.
#pragma once

#include "kernel/windows_types.h"

namespace kernel {

// Writes the current tick count; answers FALSE (and leaves the value alone) only when the
// clock cannot be read.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// Ticks per second of QueryPerformanceCounter.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

}  // namespace kernel
