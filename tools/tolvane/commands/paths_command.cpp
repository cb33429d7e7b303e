#include <iostream>

#include "commands.h"
#include "common/line_text.h"
#include "tolvane/vcpathinfo.h"

namespace tolvane_cli {

int PrintPaths(const Invocation&) {
  const struct {
    const char* role;
    boost::filesystem::path value;
  } paths[] = {
      {"install-dir", CVCPathInfo::GetInstallPath()},
      {"controller-dir", CVCPathInfo::GetUserTempDirPath()},
      {"ncu-dir", CVCPathInfo::GetUserTempNcuDirPath()},
      {"ncu-config-file", CVCPathInfo::GetNCUConfigFilePath()},
      {"project-file", CVCPathInfo::GetProjectFilePath()},
      {"cf-card-dir", CVCPathInfo::GetVirtualCFCardPath()},
  };
  for (const auto& p : paths)
    std::cout << p.role << "\t" << LineText(p.value.generic_string()) << "\n";
  return 0;
}

}  // namespace tolvane_cli
