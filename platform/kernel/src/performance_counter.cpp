/*
 * Reads the monotonic clock as one nanosecond count.
 */
#include "kernel/performance_counter.h"

#include <time.h>

namespace kernel {

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  timespec now;
  if (count == nullptr || clock_gettime(CLOCK_MONOTONIC, &now) != 0) return FALSE;
  // Widened to 64 bits before multiplying: 3 s and 5 ns give 3000000005, too large for a signed
  // 32-bit value.
  count->QuadPart = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (frequency == nullptr) return FALSE;
  frequency->QuadPart = 1000000000;
  return TRUE;
}

}  // namespace kernel
