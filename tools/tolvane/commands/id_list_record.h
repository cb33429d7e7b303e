// The record of the procs command: a name, a tab, and its process ids separated by
// spaces.
#pragma once

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/line_text.h"

namespace tolvane_cli {

template <typename Ids>
void PrintIdListRecord(std::ostream& out, const std::string& name, const Ids& ids) {
  out << LineText(name) << "\t";
  const char* separator = "";
  for (const auto id : ids) {
    out << separator << id;
    separator = " ";
  }
  out << "\n";
}

// One program's processes as procs reports them: this program's own process `self` left out,
// then a JSON record added to `records` or, when any is left, a record printed to `out`. True
// when any is left.
inline bool ReportProcessesOf(std::ostream& out, const std::string& program,
                              std::vector<unsigned long>& ids, unsigned long self, bool json,
                              std::vector<std::string>& records) {
  ids.erase(std::remove(ids.begin(), ids.end(), self), ids.end());
  if (json) {
    std::vector<std::string> numbers;
    for (const unsigned long id : ids) numbers.push_back(std::to_string(id));
    records.push_back(JsonObject().String("name", program).Json("pids", JsonList(numbers)).Text());
  } else if (!ids.empty()) {
    PrintIdListRecord(out, program, ids);
  }
  return !ids.empty();
}

}  // namespace tolvane_cli
