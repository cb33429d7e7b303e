#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelFilesystemError.h"
#include "tolvane/tolvane_export.h"

/// Turns file-system failures into one short report for the host.
class TOLVANE_API IVCControllerErrorHandler {
 public:
  IVCControllerErrorHandler() = default;
  /// Copy construction and assignment.
  ///@{
  IVCControllerErrorHandler(const IVCControllerErrorHandler&) = default;
  IVCControllerErrorHandler& operator=(const IVCControllerErrorHandler&) = default;
  ///@}
  virtual ~IVCControllerErrorHandler();

  /// Reports that a process holds the element open; true when the report was stored.
  virtual bool ReportProcessLockedFilesystemElementError(
      const boost::filesystem::path& element) const = 0;
  /// Reports what the failure record says; true when there was nothing to report or it was stored.
  virtual bool ReportFilesystemError(CQelFilesystemError& error) const = 0;
};
