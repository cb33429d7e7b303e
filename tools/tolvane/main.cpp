// tolvane: the command-line companion of the controller library. It shows what the library
// resolves and does, so that a host team can check a machine's set-up without writing a host.
#include <cstring>
#include <iostream>
#include <string>

#include "tolvane/vcpathinfo.h"

namespace {

constexpr const char* kUsage = "usage: tolvane [--help] <paths|demo>";

void PrintHelp() {
  std::cout << kUsage << "\n\n"
            << "commands:\n"
            << "  paths   print the controller's resolved paths, one per line with its role\n"
            << "  demo    run the built-in sample: the paths a host would use\n"
            << "\noptions:\n"
            << "  --help  print this text\n";
}

int PrintPaths() {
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
  for (const auto& p : paths) std::cout << p.role << "\t" << p.value.generic_string() << "\n";
  return 0;
}

int Demo() {
  std::cout << "== resolved paths\n";
  return PrintPaths();
}

int Usage() {
  std::cerr << kUsage << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return Usage();
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintHelp();
    return 0;
  }
  if (command == "paths") return PrintPaths();
  if (command == "demo") return Demo();
  return Usage();
}
