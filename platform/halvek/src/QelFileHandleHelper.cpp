/*
 * Lists the processes that hold a file by handing the path and a deadline to ScanFileHolders and
 * converting each holder's command name to wide text. False means the path could not be examined
 * or time ran out, and the list is then empty.
 */
#include "halvek/QelFileHandleHelper.h"

#include "halvek_internal/proc_holders.h"
#include "kernel/text_encoding.h"

CQelFileHandleHelper::CQelFileHandleHelper() : m_timeLimit(kDefaultTimeLimit) {}
CQelFileHandleHelper::CQelFileHandleHelper(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit) {}
CQelFileHandleHelper::CQelFileHandleHelper(const CQelFileHandleHelper&) = default;
CQelFileHandleHelper& CQelFileHandleHelper::operator=(const CQelFileHandleHelper&) = default;
CQelFileHandleHelper::~CQelFileHandleHelper() = default;

bool CQelFileHandleHelper::GetFileLockingProcesses(const boost::filesystem::path& file,
                                                   std::list<QelFileHandleInfo>& holders) const {
  holders.clear();
  // The limit is counted from each call, on a steady clock that changes to the system time don't
  // disturb.
  const auto deadline = std::chrono::steady_clock::now() + m_timeLimit;
  std::vector<halvek::detail::FileHolder> found;
  // Whether a process holds the file is all this answer needs: the first way found is enough.
  if (halvek::detail::ScanFileHolders(file.string(), deadline, false, found) !=
      halvek::detail::HolderScan::kDone)
    return false;
  for (const halvek::detail::FileHolder& holder : found)
    holders.push_back({holder.processId, kernel::Utf8ToWide(holder.command)});
  return true;
}
