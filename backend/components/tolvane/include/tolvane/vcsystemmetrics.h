#pragma once

#include "kernel/windows_types.h"
#include "tolvane/tolvane_export.h"

/// Reads the system's high-resolution performance counter. Holds no state; any thread may use
/// any instance at any time.
class TOLVANE_API CVCSystemMetrics {
 public:
  CVCSystemMetrics();
  /// Copy construction and assignment.
  ///@{
  CVCSystemMetrics(const CVCSystemMetrics& other);
  CVCSystemMetrics& operator=(const CVCSystemMetrics& other);
  ///@}
  virtual ~CVCSystemMetrics();

  /// The counter in ticks; 0 when the counter could not be read.
  LARGE_INTEGER GetPerformanceCount() const;
};
