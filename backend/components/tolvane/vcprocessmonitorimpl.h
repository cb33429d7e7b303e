// The work behind CVCProcessMonitor. Not exported.
#pragma once

#include <boost/filesystem/path.hpp>
#include <memory>
#include <vector>

#include "halvek/QelProcCtrl.h"
#include "halvek/QelResult.h"
#include "kernel/windows_types.h"
#include "tolvane/ivceventemitter.h"
#include "tolvane/ivcprocessmonitorinfoprovider.h"
#include "tolvane/ivcprocessmonitoroperationprovider.h"

class CVCProcessMonitorImpl {
 public:
  CVCProcessMonitorImpl(const IVCEventEmitter* eventEmitter,
                        const IVCProcessMonitorInfoProvider* infoProvider,
                        std::shared_ptr<CQelProcCtrl> processControl);
  CVCProcessMonitorImpl(const CVCProcessMonitorImpl&) = delete;
  CVCProcessMonitorImpl& operator=(const CVCProcessMonitorImpl&) = delete;
  virtual ~CVCProcessMonitorImpl();

  bool StartProcesses(IVCProcessMonitorOperationProvider* operationProvider) const;
  bool ShutdownProcesses(IVCProcessMonitorOperationProvider* operationProvider) const;

 private:
  bool RegisterProcesses() const;
  // The running ids of every executable, in the order of the executables and, within one, in
  // the order process control gives them.
  CQelResult<std::vector<DWORD>> QueryProcesses() const;
  CQelResult<std::vector<boost::filesystem::path>> GetProcessPaths() const;
  bool NotifyProcessId(int eventId, DWORD processId) const;

  const IVCProcessMonitorInfoProvider* m_infoProvider;
  std::shared_ptr<CQelProcCtrl> m_processControl;
  const IVCEventEmitter* m_eventEmitter;
};
