#pragma once

#include <boost/filesystem/path.hpp>

#include "halvek/QelExport.h"

/// Why a file-system operation stopped: the element it stopped at, whether that element was a
/// symbolic link, and the system's error number. A default record names nothing.
class HALVEK_API CQelFilesystemError {
 public:
  CQelFilesystemError();
  /// The element the operation stopped at, whether it was a link, and errno.
  CQelFilesystemError(boost::filesystem::path errorPath, bool linkDetected, int errorNumber);
  /// Copy construction and assignment.
  ///@{
  CQelFilesystemError(const CQelFilesystemError& other);
  CQelFilesystemError& operator=(const CQelFilesystemError& other);
  ///@}
  virtual ~CQelFilesystemError();

  /// The element the operation stopped at; empty in a default record.
  const boost::filesystem::path& GetErrorPath() const;
  /// Whether that element was a symbolic link, which the operation would not follow.
  bool isLinkDetected() const;
  /// errno of the failed call, 0 when there was none.
  int GetErrorNumber() const;

 private:
  boost::filesystem::path m_errorPath;
  bool m_linkDetected;
  int m_errorNumber;
};
