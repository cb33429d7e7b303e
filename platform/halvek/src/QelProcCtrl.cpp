#include "halvek/QelProcCtrl.h"

#include <sys/stat.h>

#include <cstdio>

#include "QelProcScan.h"

CQelProcCtrl::CQelProcCtrl() = default;
CQelProcCtrl::CQelProcCtrl(const CQelProcCtrl&) = default;
CQelProcCtrl& CQelProcCtrl::operator=(const CQelProcCtrl&) = default;
CQelProcCtrl::~CQelProcCtrl() = default;

bool CQelProcCtrl::GetAllAbidinglyPIDsOfProcess(const boost::filesystem::path& executable,
                                                std::vector<unsigned long>& processIds) const {
  processIds.clear();
  struct stat wanted;
  if (executable.empty() || stat(executable.c_str(), &wanted) != 0) return false;
  const halvek::detail::ProcDir proc;
  if (proc.fd() < 0) return false;
  // A zombie has released its memory, and with it its executable: its exe link leads nowhere,
  // so following the link already leaves it out, as it does a process that ends meanwhile.
  char name[32];
  for (const unsigned id : proc.ProcessIds()) {
    std::snprintf(name, sizeof name, "%u/exe", id);
    struct stat st;
    if (fstatat(proc.fd(), name, &st, 0) == 0 && halvek::detail::SameFile(st, wanted))
      processIds.push_back(id);
  }
  return true;
}
