#pragma once

#include <memory>

#include "tolvane/ivceventemitter.h"
#include "tolvane/ivcprocessmonitorinfoprovider.h"
#include "tolvane/ivcprocessmonitoroperationprovider.h"
#include "tolvane/tolvane_export.h"

class CVCProcessMonitorImpl;

/// Starts and shuts down the controller's processes through the host's operation provider, and
/// announces the id of each of their processes to the host's event emitter: 17 after a start,
/// 18 after a shutdown. The emitter and the info provider are borrowed (null is accepted and
/// found when they are needed); the operation provider is passed to each call.
class TOLVANE_API CVCProcessMonitor {
 public:
  /// Borrows the emitter and the info provider, which must outlive the monitor.
  CVCProcessMonitor(const IVCEventEmitter* eventEmitter,
                    const IVCProcessMonitorInfoProvider* infoProvider);
  /// Not copyable.
  ///@{
  CVCProcessMonitor(const CVCProcessMonitor&) = delete;
  CVCProcessMonitor& operator=(const CVCProcessMonitor&) = delete;
  ///@}
  virtual ~CVCProcessMonitor();

  /// Boots the processes, then registers each id of the info provider's executables. False at
  /// the first failure; processes booted stay booted, ids registered stay registered.
  bool StartProcesses(IVCProcessMonitorOperationProvider* operationProvider) const;
  /// Collects the ids while the processes still run, stops them, then unregisters each id.
  /// False at the first failure; when the ids can't be collected nothing is stopped.
  bool ShutdownProcesses(IVCProcessMonitorOperationProvider* operationProvider) const;

 private:
  std::unique_ptr<CVCProcessMonitorImpl> m_impl;
};
