/*
 * Reads the performance counter through the kernel layer and returns the raw count, which becomes
 * a time only when divided by the counter's frequency.
 */
#include "tolvane/vcsystemmetrics.h"

#include "kernel/performance_counter.h"

CVCSystemMetrics::CVCSystemMetrics() = default;
CVCSystemMetrics::CVCSystemMetrics(const CVCSystemMetrics&) = default;
CVCSystemMetrics& CVCSystemMetrics::operator=(const CVCSystemMetrics&) = default;
CVCSystemMetrics::~CVCSystemMetrics() = default;

LARGE_INTEGER CVCSystemMetrics::GetPerformanceCount() const {
  LARGE_INTEGER count;
  count.QuadPart = 0;
  kernel::QueryPerformanceCounter(&count);  // a failed read leaves 0
  return count;
}
