/*
 * Prints the controller's paths as CVCPathInfo gives them, either as one JSON object keyed by role
 * or as one line of role, tab and path each. Both forms run over the same table, so a row added
 * there shows up in both.
 */
#include <iostream>

#include "commands.h"
#include "common/file_system.h"
#include "common/json_text.h"
#include "common/line_text.h"
#include "tolvane/vcpathinfo.h"

namespace tolvane_cli {

int PrintPaths(const Invocation& invocation) {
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
  if (invocation.Has("json")) {
    // One object, by role: what a script looks a path up by.
    JsonObject roles;
    for (const auto& p : paths) roles.String(p.role, TextOf(p.value));
    std::cout << roles.Text() << "\n";
    return 0;
  }
  // LineText serves the line form only; the JSON form hands the path's text to JsonObject without
  // it.
  for (const auto& p : paths) std::cout << p.role << "\t" << LineText(TextOf(p.value)) << "\n";
  return 0;
}

}  // namespace tolvane_cli
