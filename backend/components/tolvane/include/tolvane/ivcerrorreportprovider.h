#pragma once

#include "kernel/windows_types.h"
#include "tolvane/tolvane_export.h"

/// Implemented by the host: keeps the last error the controller reported.
class TOLVANE_API IVCErrorReportProvider {
 public:
  IVCErrorReportProvider() = default;
  /// Copy construction and assignment.
  ///@{
  IVCErrorReportProvider(const IVCErrorReportProvider&) = default;
  IVCErrorReportProvider& operator=(const IVCErrorReportProvider&) = default;
  ///@}
  virtual ~IVCErrorReportProvider();

  /// Stores the report as the last error; true when it has been stored. Kinds the library
  /// sends: 2, a process holds a file-system element open (the value is its process id, 0 when
  /// none was identified); 3, a symbolic link was detected (the value is 0).
  virtual bool SetLastErrorInfo(int errorKind, DWORD value) const = 0;
};
