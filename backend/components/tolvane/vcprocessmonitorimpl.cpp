/*
 * Starts and stops a group of processes and announces each process id through an event emitter.
 * The info provider names the executables, the process control finds the ids running for them, and
 * one event is sent per id. The order differs by direction: a start boots first and then looks up
 * ids, while a shutdown looks them up before stopping. Any failing step ends the operation with
 * false, and steps already done are not undone.
 */
#include "vcprocessmonitorimpl.h"

#include <string>
#include <utility>

#include "korvil/korvil_trace.h"

KORVIL_MODULE("tolvane");

using boost::filesystem::path;

namespace {

// Event ids for SendEvent: registering process 4711 sends (17, 4711, 0), and unregistering it
// sends (18, 4711, 0).
constexpr int kRegisterProcessEvent = 17;
constexpr int kUnregisterProcessEvent = 18;

}  // namespace

CVCProcessMonitorImpl::CVCProcessMonitorImpl(const IVCEventEmitter* eventEmitter,
                                             const IVCProcessMonitorInfoProvider* infoProvider,
                                             std::shared_ptr<CQelProcCtrl> processControl)
    : m_infoProvider(infoProvider),
      m_processControl(std::move(processControl)),
      m_eventEmitter(eventEmitter) {}

// Only the process control is shared ownership and is released here; the two providers belong to
// others and are merely forgotten.
CVCProcessMonitorImpl::~CVCProcessMonitorImpl() {
  m_infoProvider = nullptr;
  m_eventEmitter = nullptr;
  m_processControl.reset();
}

bool CVCProcessMonitorImpl::StartProcesses(
    IVCProcessMonitorOperationProvider* operationProvider) const {
  if (operationProvider == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access operation provider!");
    return false;
  }
  if (!operationProvider->BootProcesses()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Boot processes failed!");
    return false;
  }
  // Must follow the boot, because the ids are found by looking for running processes.
  if (!RegisterProcesses()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "RegisterProcesses failed!");
    return false;
  }
  return true;
}

bool CVCProcessMonitorImpl::RegisterProcesses() const {
  const CQelResult<std::vector<DWORD>> processIds = QueryProcesses();
  if (!processIds.IsSuccess()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't query processes!");
    return false;
  }
  // Stops at the first id that can't be announced; ids before it have already been sent. With no
  // ids at all the loop is skipped and the result is true.
  for (const DWORD processId : processIds.GetValue()) {
    if (!NotifyProcessId(kRegisterProcessEvent, processId)) {
      KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", processId);
      return false;
    }
  }
  return true;
}

// Gathers the ids of all executables into one list, in the order the info provider names them. It
// is all or nothing: if the lookup fails for one executable, ids already collected are dropped. An
// empty list with a true flag means that the lookups worked but found nothing.
CQelResult<std::vector<DWORD>> CVCProcessMonitorImpl::QueryProcesses() const {
  if (!m_processControl) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access process control!");
    return {{}, false};
  }
  const CQelResult<std::vector<path>> executables = GetProcessPaths();
  if (!executables.IsSuccess()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't query processes!");
    return {{}, false};
  }
  std::vector<DWORD> collected;
  std::vector<unsigned long> found;
  for (const path& executable : executables.GetValue()) {
    // The buffer is reused for each executable, so it is emptied to keep the previous one's ids
    // from being collected again.
    found.clear();
    if (!m_processControl->GetAllAbidinglyPIDsOfProcess(path(executable), found)) {
      KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't read process id for %s!",
                        executable.generic_string().c_str());
      return {{}, false};
    }
    // `unsigned long` can be wider than DWORD, hence the explicit cast.
    for (const unsigned long processId : found) collected.push_back(static_cast<DWORD>(processId));
  }
  return {std::move(collected), true};
}

bool CVCProcessMonitorImpl::ShutdownProcesses(
    IVCProcessMonitorOperationProvider* operationProvider) const {
  if (operationProvider == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access operation provider!");
    return false;
  }
  // Asked while the processes still run: once stopped, there is nothing left to find.
  const CQelResult<std::vector<DWORD>> processIds = QueryProcesses();
  // Without the ids nothing is stopped, since the processes could not be unregistered afterwards.
  if (!processIds.IsSuccess()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't query processes!");
    return false;
  }
  if (!operationProvider->StopProcesses()) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Shutdown processes failed!");
    return false;
  }
  // Uses the list taken before the stop, and sends the events only once the stop has succeeded.
  for (const DWORD processId : processIds.GetValue()) {
    if (!NotifyProcessId(kUnregisterProcessEvent, processId)) {
      KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't unregister process id %d!", processId);
      return false;
    }
  }
  return true;
}

CQelResult<std::vector<path>> CVCProcessMonitorImpl::GetProcessPaths() const {
  if (m_infoProvider == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access info provider!");
    return {{}, false};
  }
  return m_infoProvider->GetProcessPaths();
}

// Shared by registration and unregistration; the event id alone tells them apart.
bool CVCProcessMonitorImpl::NotifyProcessId(int eventId, DWORD processId) const {
  if (m_eventEmitter == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access event sender!");
    return false;
  }
  // An id of 0 is refused before any event goes out, and the false result also ends the caller's
  // loop.
  if (processId == 0) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Invalid process id!");
    return false;
  }
  if (!m_eventEmitter->SendEvent(eventId, processId, 0)) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't register process id %d!", processId);
    return false;
  }
  return true;
}
