// A process of the controller library: prints its trace instance number and ends.
#include <cstdio>

#include "korvil/korvil_instance.h"
#include "tolvane/vcpathinfo.h"

int main() {
  // Use the library so that it is loaded (and its entry run) whatever the linker's defaults.
  if (CVCPathInfo::GetInstallPath().empty()) return 1;
  std::printf("instance=%u\n", static_cast<unsigned>(korvil_instance.instanceNumber));
  return 0;
}
