#include "halvek/QelProcCtrl.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "QelProcScan.h"

namespace {

// A zombie (or a process being torn down) has no executable to speak of any more. Its exe link
// usually can't be followed at all; the state letter settles the cases where it still can.
bool IsGone(int procFd, unsigned id, std::string& scratch) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/stat", id);
  if (!halvek::detail::ReadSmallFile(procFd, name, scratch)) return true;
  const std::size_t close = scratch.rfind(')');
  if (close == std::string::npos || close + 2 >= scratch.size()) return true;
  const char state = scratch[close + 2];
  return state == 'Z' || state == 'X' || state == 'x';
}

}  // namespace

CQelProcCtrl::CQelProcCtrl() = default;
CQelProcCtrl::CQelProcCtrl(const CQelProcCtrl&) = default;
CQelProcCtrl& CQelProcCtrl::operator=(const CQelProcCtrl&) = default;
CQelProcCtrl::~CQelProcCtrl() = default;

bool CQelProcCtrl::GetAllAbidinglyPIDsOfProcess(const boost::filesystem::path& executable,
                                                std::vector<unsigned long>& processIds) const {
  processIds.clear();
  struct stat wanted;
  if (executable.empty() || !halvek::detail::StatFile(executable.c_str(), wanted)) return false;
  const halvek::detail::ProcDir proc;
  if (proc.fd() < 0) return false;
  std::string scratch;
  char name[32];
  for (const unsigned id : proc.ProcessIds()) {
    std::snprintf(name, sizeof name, "%u/exe", id);
    struct stat st;
    if (fstatat(proc.fd(), name, &st, 0) != 0 || !halvek::detail::SameFile(st, wanted)) continue;
    if (!IsGone(proc.fd(), id, scratch)) processIds.push_back(id);
  }
  return true;
}
