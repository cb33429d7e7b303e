#pragma once

#include <boost/filesystem/path.hpp>
#include <string>

#include "halvek/QelExport.h"
#include "halvek/QelFilesystemError.h"
#include "halvek/QelResult.h"

/// One directory and the operations on it. `followLinks` says whether a symbolic link at the
/// directory's own path counts as the directory it points to for Exists and Create; Remove never
/// follows a link, whatever the flag.
class HALVEK_API CQelDirHelper {
 public:
  /// The directory at the path; nothing is touched yet.
  CQelDirHelper(boost::filesystem::path dir, bool followLinks);
  /// Copy construction and assignment.
  ///@{
  CQelDirHelper(const CQelDirHelper& other);
  CQelDirHelper& operator=(const CQelDirHelper& other);
  ///@}
  virtual ~CQelDirHelper();

  /// True when the path names a directory.
  bool Exists() const;
  /// Makes the directory; with `withParents` its missing parents too. True when the directory
  /// exists afterwards, made now or before.
  bool Create(bool withParents) const;
  /// Removes the directory and everything in it. Each element is removed relative to a descriptor
  /// of its directory, opened without following links, so a symbolic link met anywhere (also one
  /// that replaces a directory while the removal runs) is removed as a link and its target is
  /// never touched. The walk neither recurses nor holds a descriptor per level: however deep the
  /// tree, it keeps a few descriptors and opens a directory it left again on its way back up,
  /// checked to be the same one. A mount point inside the directory (a file system of its own
  /// or a folder bound there) is not entered: removal stops there, with EBUSY, and what is mounted
  /// stays whole. A link at the directory's own path is not removed: removal fails there, with
  /// the link detected. On failure the record names the element at which removal stopped; what
  /// was removed before it stays removed.
  CQelResult<CQelFilesystemError> Remove() const;
  /// The directory's path as wide text.
  std::wstring ToString() const;

 private:
  boost::filesystem::path m_dir;
  bool m_followLinks;
};
