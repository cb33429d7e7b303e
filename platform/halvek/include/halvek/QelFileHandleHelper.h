#pragma once

#include <boost/filesystem/path.hpp>
#include <cstdint>
#include <list>
#include <string>

#include "halvek/QelExport.h"

// One process that holds a file: its id and its command name.
struct QelFileHandleInfo {
  std::uint32_t processId;
  std::wstring processName;
};

class HALVEK_API CQelFileHandleHelper {
 public:
  CQelFileHandleHelper();
  CQelFileHandleHelper(const CQelFileHandleHelper& other);
  CQelFileHandleHelper& operator=(const CQelFileHandleHelper& other);
  virtual ~CQelFileHandleHelper();

  // Replaces the list's contents with one record per process that holds the file at the path
  // (links followed), in ascending process-id order. A process holds it when the file is one of
  // its open descriptors, one of its memory mappings, its executable, its working directory or
  // its root, compared by device and inode. Processes that end during the scan, or whose entries
  // this process may not read, are left out. False, with the list emptied, when the path can't
  // be examined.
  bool GetFileLockingProcesses(const boost::filesystem::path& file,
                               std::list<QelFileHandleInfo>& holders) const;
};
