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
  // so following the link already leaves it out, as it does a process that ends meanwhile. The
  // link is judged by what the kernel already holds, so a process whose executable lies on a
  // file system that stopped answering can't hold the scan up.
  char name[32];
  for (const unsigned id : proc.ProcessIds()) {
    std::snprintf(name, sizeof name, "%u/exe", id);
    dev_t device;
    ino_t inode;
    if (halvek::detail::StatLinkWithoutSync(proc.fd(), name, device, inode) &&
        device == wanted.st_dev && inode == wanted.st_ino)
      processIds.push_back(id);
  }
  return true;
}
