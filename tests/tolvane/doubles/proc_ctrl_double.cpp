/*
 * Answers process-id queries from a static table that tests fill, keyed by the executable's path
 * as text. Nothing here clears it, so entries last until a test removes them.
 */
#include "proc_ctrl_double.h"

#include "halvek/QelProcCtrl.h"

namespace tolvane::test {

std::map<std::string, std::vector<unsigned long>>& ProcCtrlDouble() {
  static std::map<std::string, std::vector<unsigned long>> table;
  return table;
}

}  // namespace tolvane::test

CQelProcCtrl::CQelProcCtrl() = default;
CQelProcCtrl::CQelProcCtrl(const CQelProcCtrl&) = default;
CQelProcCtrl& CQelProcCtrl::operator=(const CQelProcCtrl&) = default;
CQelProcCtrl::~CQelProcCtrl() = default;

bool CQelProcCtrl::GetAllAbidinglyPIDsOfProcess(const boost::filesystem::path& executable,
                                                std::vector<unsigned long>& processIds) const {
  const auto& table = tolvane::test::ProcCtrlDouble();
  const auto found = table.find(executable.string());
  // A missing key leaves the caller's vector as it was.
  if (found == table.end()) return false;
  processIds = found->second;
  return true;
}
