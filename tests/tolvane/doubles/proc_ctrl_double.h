// A stand-in for process control, linked into a test build of the process monitor in place of
// the real one: it answers each executable's ids from a table, ids a real system never gives
// (0) included.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tolvane::test {

// Executable path to the ids to answer; a path not in the table makes the query fail.
std::map<std::string, std::vector<unsigned long>>& ProcCtrlDouble();

}  // namespace tolvane::test
