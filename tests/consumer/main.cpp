// A host that links the library alone, as hosts are told to: the trace facility comes along
// with it and has set up its instance before main.
#include <dlfcn.h>

#include <iostream>

#include "korvil/korvil_instance.h"
#include "tolvane/vcpathinfo.h"
#include "tolvane/vcsystemmetrics.h"

int main() {
  const auto* instance = static_cast<const KorvilInstance*>(dlsym(RTLD_DEFAULT, "korvil_instance"));
  if (instance == nullptr) {
    std::cerr << "the trace facility is not loaded\n";
    return 1;
  }
  if (instance->instanceNumber == 0 || instance->instanceMutex == nullptr) {
    std::cerr << "the trace instance is not set up\n";
    return 1;
  }
  const CVCSystemMetrics metrics;
  if (metrics.GetPerformanceCount().QuadPart <= 0) return 1;
  const boost::filesystem::path config = CVCPathInfo::GetNCUConfigFilePath();
  std::cout << config.generic_string() << "\n";
  return config.filename() == "NCUConfig.ini" ? 0 : 1;
}
