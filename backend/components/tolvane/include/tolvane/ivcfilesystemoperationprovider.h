#pragma once

#include <boost/filesystem/path.hpp>

#include "tolvane/tolvane_export.h"

/// Two file-system predicates that a host can replace where it wants to decide them itself.
class TOLVANE_API IVCFileSystemOperationProvider {
 public:
  IVCFileSystemOperationProvider() = default;
  /// Copy construction and assignment.
  ///@{
  IVCFileSystemOperationProvider(const IVCFileSystemOperationProvider&) = default;
  IVCFileSystemOperationProvider& operator=(const IVCFileSystemOperationProvider&) = default;
  ///@}
  virtual ~IVCFileSystemOperationProvider();

  /// True when the element at the path is itself a symbolic link.
  virtual bool IsSymbolicLink(const boost::filesystem::path& element) const = 0;
  /// True when the path names an existing element, links followed.
  virtual bool IsExisting(const boost::filesystem::path& element) const = 0;
};
