#pragma once

#include <boost/filesystem/path.hpp>
#include <vector>

#include "halvek/QelResult.h"
#include "tolvane/tolvane_export.h"

/// Implemented by the host: which executables make up the controller.
class TOLVANE_API IVCProcessMonitorInfoProvider {
 public:
  IVCProcessMonitorInfoProvider() = default;
  /// Copy construction and assignment.
  ///@{
  IVCProcessMonitorInfoProvider(const IVCProcessMonitorInfoProvider&) = default;
  IVCProcessMonitorInfoProvider& operator=(const IVCProcessMonitorInfoProvider&) = default;
  ///@}
  virtual ~IVCProcessMonitorInfoProvider();

  /// Flag true and the paths of the executables whose processes make up the controller.
  virtual CQelResult<std::vector<boost::filesystem::path>> GetProcessPaths() const = 0;
};
