#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelFilesystemError.h"
#include "tolvane/ivccontrollererrorhandler.h"
#include "tolvane/ivcerrorreportprovider.h"
#include "tolvane/tolvane_export.h"

/// Reports file-system failures to the host's error-report provider, which it borrows (null is
/// accepted and makes every report fail). Keeps no error state of its own.
class TOLVANE_API CVCControllerErrorHandler : public IVCControllerErrorHandler {
 public:
  /// Borrows the provider, which must outlive the handler; null makes every report fail.
  explicit CVCControllerErrorHandler(const IVCErrorReportProvider* provider);
  /// Copy construction and assignment.
  ///@{
  CVCControllerErrorHandler(const CVCControllerErrorHandler& other);
  CVCControllerErrorHandler& operator=(const CVCControllerErrorHandler& other);
  ///@}
  ~CVCControllerErrorHandler() override;

  /// Reports kind 2 with the first (lowest) id of the processes that hold the element open, or 0
  /// when none is found. True when the provider stored the report.
  bool ReportProcessLockedFilesystemElementError(
      const boost::filesystem::path& element) const override;
  /// Reports kind 3 when the record says a link was detected. True when there was nothing to
  /// report or the provider stored the report.
  bool ReportFilesystemError(CQelFilesystemError& error) const override;

 private:
  const IVCErrorReportProvider* m_provider;
};
