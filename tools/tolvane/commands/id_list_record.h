// The record of the procs command: a name, a tab, and its process ids separated by
// spaces.
#pragma once

#include <ostream>
#include <string>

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

}  // namespace tolvane_cli
