#include "tolvane/vccontrollererrorhandler.h"

#include <list>
#include <string>

#include "halvek/QelFileHandleHelper.h"
#include "halvek/QelFileHelper.h"
#include "korvil/korvil_trace.h"

KORVIL_MODULE("tolvane");

using boost::filesystem::path;

namespace {

constexpr int kProcessLockedElement = 2;
constexpr int kLinkDetected = 3;

}  // namespace

IVCErrorReportProvider::~IVCErrorReportProvider() = default;
IVCControllerErrorHandler::~IVCControllerErrorHandler() = default;

CVCControllerErrorHandler::CVCControllerErrorHandler(const IVCErrorReportProvider* provider)
    : m_provider(provider) {}

CVCControllerErrorHandler::CVCControllerErrorHandler(const CVCControllerErrorHandler&) = default;
CVCControllerErrorHandler& CVCControllerErrorHandler::operator=(const CVCControllerErrorHandler&) =
    default;

CVCControllerErrorHandler::~CVCControllerErrorHandler() { m_provider = nullptr; }

bool CVCControllerErrorHandler::ReportProcessLockedFilesystemElementError(
    const path& element) const {
  if (m_provider == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access error report provider!");
    return false;
  }
  // A backslash is an ordinary character of a file name here, so the generic form keeps it.
  const path generic(element.generic_string());
  const CQelFileHelper file(element, false);
  if (!file.Exists()) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "%s does not exist!", generic.string().c_str());
    return false;
  }
  const CQelFileHandleHelper handles;
  std::list<QelFileHandleInfo> holders;
  if (!handles.GetFileLockingProcesses(generic, holders)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't determine owner process for %s!",
                      generic.string().c_str());
    return false;
  }
  DWORD processId = 0;
  if (!holders.empty()) {
    processId = holders.front().processId;
  } else {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN, "No process identifed for %s!", generic.string().c_str());
  }
  if (!m_provider->SetLastErrorInfo(kProcessLockedElement, processId)) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Failed to set last error!");
    return false;
  }
  KORVIL_TRACE(KORVIL_LEVEL_INF, "LastError has been updated.");
  return true;
}

bool CVCControllerErrorHandler::ReportFilesystemError(CQelFilesystemError& error) const {
  if (m_provider == nullptr) {
    KORVIL_TRACE(KORVIL_LEVEL_ERR, "Can't access error report provider!");
    return false;
  }
  if (!error.isLinkDetected()) return true;
  if (m_provider->SetLastErrorInfo(kLinkDetected, 0)) return true;
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "Failed to set last error!");
  return false;
}
