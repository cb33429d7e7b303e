/*
 * Turns file system failures into a numeric code plus one detail value and hands them to an error
 * report provider. One report looks up which process holds a file system element, the other passes
 * on that a link was detected. Both need the provider given at construction and return false
 * without it. The provider is held as a plain pointer that copies share and the destructor does
 * not delete, so it must outlive every handler using it.
 */
#include "tolvane/vccontrollererrorhandler.h"

#include <list>
#include <string>

#include "halvek/QelFileHandleHelper.h"
#include "halvek/QelFileHelper.h"
#include "kernel/native_name.h"
#include "korvil/korvil_trace.h"

KORVIL_MODULE("tolvane");

using boost::filesystem::path;

namespace {

// These codes go out as the first argument of SetLastErrorInfo; the second is a process id for
// code 2 and 0 for code 3.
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
  // A backslash is an ordinary character of a file name on POSIX, so the generic form keeps it.
  // The name stays in the system's own form: on Windows a round trip through 8-bit text would
  // spell a character outside the ANSI code page, or a lone surrogate, as '?'.
  const path generic(element.generic_string<path::string_type>());
  const std::string text = kernel::PrintableNativeName(generic.native());
  const CQelFileHelper file(element, false);
  // A missing element ends the report before the handle search, and the provider's last error is
  // not set.
  if (!file.Exists()) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "%s does not exist!", text.c_str());
    return false;
  }
  const CQelFileHandleHelper handles;
  std::list<QelFileHandleInfo> holders;
  if (!handles.GetFileLockingProcesses(generic, holders)) {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't determine owner process for %s!", text.c_str());
    return false;
  }
  // Stays 0 when the search succeeds but finds no holder; the error is still reported then. With
  // several holders only the first in the list is passed on, since there is room for one id.
  DWORD processId = 0;
  if (!holders.empty()) {
    processId = holders.front().processId;
  } else {
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_WRN, "No process identifed for %s!", text.c_str());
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
  // Errors other than a detected link count as handled: the result is true and the provider is not
  // called.
  if (!error.isLinkDetected()) return true;
  if (m_provider->SetLastErrorInfo(kLinkDetected, 0)) return true;
  KORVIL_TRACE(KORVIL_LEVEL_ERR, "Failed to set last error!");
  return false;
}
