// What a probe process tells about its trace instance.
#pragma once

#include <map>
#include <string>

#include "test_support/child_process.h"

namespace korvil_test {

// The lines "key=value" a probe prints up to its line "ready", as a map.
inline std::map<std::string, std::string> ReadReport(tolvane::test::Child& child) {
  std::map<std::string, std::string> report;
  for (std::string line = child.ReadLine(); !line.empty() && line != "ready";
       line = child.ReadLine()) {
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) report[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return report;
}

}  // namespace korvil_test
