#pragma once

#include <boost/filesystem/path.hpp>
#include <chrono>
#include <cstdint>
#include <list>
#include <string>

#include "halvek/QelExport.h"

/// One process that holds a file: its id and its command name.
struct QelFileHandleInfo {
  /// The holder's process id.
  std::uint32_t processId;
  /// The holder's command name, as /proc gives it.
  std::wstring processName;
};

/// Finds the processes that hold a file, from what /proc says of each process.
class HALVEK_API CQelFileHandleHelper {
 public:
  /// How long a scan may take unless the constructor says otherwise.
  static constexpr std::chrono::milliseconds kDefaultTimeLimit{10000};

  CQelFileHandleHelper();
  /// A helper whose scans give up after `timeLimit`.
  explicit CQelFileHandleHelper(std::chrono::milliseconds timeLimit);
  /// Copy construction and assignment.
  ///@{
  CQelFileHandleHelper(const CQelFileHandleHelper& other);
  CQelFileHandleHelper& operator=(const CQelFileHandleHelper& other);
  ///@}
  virtual ~CQelFileHandleHelper();

  /// Replaces the list's contents with one record per process that holds the file at the path
  /// (links followed), in ascending process-id order. A process holds it when the file is one of
  /// its open descriptors, one of its memory mappings, its executable, its working directory or
  /// its root, compared by device and inode. The scan never asks another file system than the
  /// file's own: a descriptor is known by what its process's fdinfo and mountinfo say (the inode
  /// and the mount it was opened through, and that mount's device), a working directory, root or
  /// executable by what the kernel holds already, without bringing it up to date, so a process
  /// that holds a file on a file system that stopped answering does not hold the scan up.
  /// Processes that end during the scan, or whose entries this process may not read, are left
  /// out. False, with the list emptied, when the path can't be examined or the scan took longer
  /// than the time limit (an incomplete list is no answer).
  bool GetFileLockingProcesses(const boost::filesystem::path& file,
                               std::list<QelFileHandleInfo>& holders) const;

 private:
  std::chrono::milliseconds m_timeLimit;
};
