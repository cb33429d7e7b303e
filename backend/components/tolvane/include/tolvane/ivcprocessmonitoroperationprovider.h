#pragma once

#include "tolvane/tolvane_export.h"

/// Implemented by the host: starts and stops the controller's processes, with whatever waiting
/// that takes.
class TOLVANE_API IVCProcessMonitorOperationProvider {
 public:
  IVCProcessMonitorOperationProvider() = default;
  /// Copy construction and assignment.
  ///@{
  IVCProcessMonitorOperationProvider(const IVCProcessMonitorOperationProvider&) = default;
  IVCProcessMonitorOperationProvider& operator=(const IVCProcessMonitorOperationProvider&) =
      default;
  ///@}
  virtual ~IVCProcessMonitorOperationProvider();

  /// True when the controller processes have been started.
  virtual bool BootProcesses() = 0;
  /// True when the controller processes have been shut down.
  virtual bool StopProcesses() = 0;
};
