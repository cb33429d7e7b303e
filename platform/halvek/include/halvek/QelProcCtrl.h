#pragma once

#include <boost/filesystem/path.hpp>
#include <vector>

#include "halvek/QelExport.h"

/// Finds the running processes of an executable, from what /proc says of each process.
class HALVEK_API CQelProcCtrl {
 public:
  CQelProcCtrl();
  /// Copy construction and assignment.
  ///@{
  CQelProcCtrl(const CQelProcCtrl& other);
  CQelProcCtrl& operator=(const CQelProcCtrl& other);
  ///@}
  virtual ~CQelProcCtrl();

  /// Replaces the vector's contents with the ids, ascending, of the running processes whose
  /// executable is the file at the path (links followed), compared by device and inode. Zombies
  /// and processes that end during the scan are left out. False, with the vector emptied, when
  /// the path can't be examined. Waits for nothing.
  bool GetAllAbidinglyPIDsOfProcess(const boost::filesystem::path& executable,
                                    std::vector<unsigned long>& processIds) const;
};
