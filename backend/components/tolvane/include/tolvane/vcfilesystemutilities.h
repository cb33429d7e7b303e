#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelResult.h"
#include "tolvane/tolvane_export.h"

/// Creates and removes the controller's working directory. Holds no state.
class TOLVANE_API CVCFileSystemUtilities {
 public:
  CVCFileSystemUtilities();
  /// Copy construction and assignment.
  ///@{
  CVCFileSystemUtilities(const CVCFileSystemUtilities& other);
  CVCFileSystemUtilities& operator=(const CVCFileSystemUtilities& other);
  ///@}
  virtual ~CVCFileSystemUtilities();

  /// True when the directory exists afterwards, found or made; `createParents` makes its missing
  /// parents too. An existing directory is left as it is.
  bool CreateControllerWorkDir(boost::filesystem::path dir, bool createParents) const;

  /// Removes the directory and everything in it; a symbolic link inside is removed as a link and
  /// never followed. The result:
  ///   (true, empty)      removed;
  ///   (false, element)   removal stopped at that element (hand it to the controller error
  ///                      handler to learn who holds it);
  ///   (false, empty)     there was no directory, or it was still there after a removal that
  ///                      reported success.
  CQelResult<boost::filesystem::path> RemoveControllerWorkDir(boost::filesystem::path dir) const;
};
