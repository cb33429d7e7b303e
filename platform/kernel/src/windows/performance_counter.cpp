// The performance counter on Windows is the system's own.
#include "kernel/performance_counter.h"

namespace kernel {

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  return count != nullptr && ::QueryPerformanceCounter(count);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  return frequency != nullptr && ::QueryPerformanceFrequency(frequency);
}

}  // namespace kernel
