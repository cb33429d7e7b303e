#pragma once

#include "kernel/windows_types.h"
#include "tolvane/tolvane_export.h"

/// Implemented by the host: passes an event on to the rest of the system.
class TOLVANE_API IVCEventEmitter {
 public:
  IVCEventEmitter() = default;
  /// Copy construction and assignment.
  ///@{
  IVCEventEmitter(const IVCEventEmitter&) = default;
  IVCEventEmitter& operator=(const IVCEventEmitter&) = default;
  ///@}
  virtual ~IVCEventEmitter();

  /// True when the event has been taken. The process monitor sends 17 (register) and 18
  /// (unregister) with a controller process's id; `reserved` is always 0.
  virtual bool SendEvent(int eventId, DWORD processId, int reserved) const = 0;
};
