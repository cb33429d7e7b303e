#pragma once

#include <boost/filesystem/path.hpp>

#include "tolvane/ivcfilesystemoperationprovider.h"
#include "tolvane/tolvane_export.h"

/// The predicates on Boost.Filesystem. A status query that fails for another reason than a
/// missing element (access denied, for one) raises boost::filesystem::filesystem_error.
class TOLVANE_API CVCFileSystemOperationProvider : public IVCFileSystemOperationProvider {
 public:
  CVCFileSystemOperationProvider();
  /// Copy construction and assignment.
  ///@{
  CVCFileSystemOperationProvider(const CVCFileSystemOperationProvider& other);
  CVCFileSystemOperationProvider& operator=(const CVCFileSystemOperationProvider& other);
  ///@}
  ~CVCFileSystemOperationProvider() override;

  /// The link itself, not followed: true for a dangling link too.
  bool IsSymbolicLink(const boost::filesystem::path& element) const override;
  /// Links followed: false for a dangling link.
  bool IsExisting(const boost::filesystem::path& element) const override;
};
