#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelExport.h"

/// Why a file-system operation stopped: the element it stopped at, whether that element was a
/// symbolic link, and the system's error number. A default record names nothing.
class HALVEK_API CQelFilesystemError {
 public:
  CQelFilesystemError();
  CQelFilesystemError(boost::filesystem::path errorPath, bool linkDetected, int errorNumber);
  /// Copy construction and assignment.
  ///@{
  CQelFilesystemError(const CQelFilesystemError& other);
  CQelFilesystemError& operator=(const CQelFilesystemError& other);
  ///@}
  virtual ~CQelFilesystemError();

  const boost::filesystem::path& GetErrorPath() const;
  bool isLinkDetected() const;
  /// errno of the failed call, 0 when there was none.
  int GetErrorNumber() const;

 private:
  boost::filesystem::path m_errorPath;
  bool m_linkDetected;
  int m_errorNumber;
};
