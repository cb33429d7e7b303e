#include <iostream>

#include "tolvane/vcpathinfo.h"
#include "tolvane/vcsystemmetrics.h"

int main() {
  const CVCSystemMetrics metrics;
  if (metrics.GetPerformanceCount().QuadPart <= 0) return 1;
  const boost::filesystem::path config = CVCPathInfo::GetNCUConfigFilePath();
  std::cout << config.generic_string() << "\n";
  return config.filename() == "NCUConfig.ini" ? 0 : 1;
}
