#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelFilesystemError.h"
#include "tolvane/tolvane_export.h"

/// Turns file-system failures into one short report for the host.
class TOLVANE_API IVCControllerErrorHandler {
 public:
  IVCControllerErrorHandler() = default;
  IVCControllerErrorHandler(const IVCControllerErrorHandler&) = default;
  IVCControllerErrorHandler& operator=(const IVCControllerErrorHandler&) = default;
  virtual ~IVCControllerErrorHandler();

  virtual bool ReportProcessLockedFilesystemElementError(
      const boost::filesystem::path& element) const = 0;
  virtual bool ReportFilesystemError(CQelFilesystemError& error) const = 0;
};
