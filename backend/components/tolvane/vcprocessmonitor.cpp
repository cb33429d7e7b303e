/*
 * Forwards starting and stopping of processes to an implementation object that it owns and creates
 * together with its process control. The operation provider is passed with each call, while the
 * event emitter and info provider are fixed at construction.
 */
#include "tolvane/vcprocessmonitor.h"

#include "korvil/korvil_trace.h"
#include "vcprocessmonitorimpl.h"

KORVIL_MODULE("tolvane");

IVCEventEmitter::~IVCEventEmitter() = default;
IVCProcessMonitorInfoProvider::~IVCProcessMonitorInfoProvider() = default;
IVCProcessMonitorOperationProvider::~IVCProcessMonitorOperationProvider() = default;

// Both pointers are handed on as they are, without a check; a null one shows up only when a start
// or shutdown needs it and makes that call return false.
CVCProcessMonitor::CVCProcessMonitor(const IVCEventEmitter* eventEmitter,
                                     const IVCProcessMonitorInfoProvider* infoProvider)
    : m_impl(std::make_unique<CVCProcessMonitorImpl>(eventEmitter, infoProvider,
                                                     std::make_shared<CQelProcCtrl>())) {}

CVCProcessMonitor::~CVCProcessMonitor() = default;

bool CVCProcessMonitor::StartProcesses(
    IVCProcessMonitorOperationProvider* operationProvider) const {
  if (!m_impl) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access impl!");
    return false;
  }
  return m_impl->StartProcesses(operationProvider);
}

bool CVCProcessMonitor::ShutdownProcesses(
    IVCProcessMonitorOperationProvider* operationProvider) const {
  if (!m_impl) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access impl!");
    return false;
  }
  return m_impl->ShutdownProcesses(operationProvider);
}
