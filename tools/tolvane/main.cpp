// tolvane: the command-line companion of the controller library. It shows what the library
// resolves and traces, so that a host team can check a machine's set-up without writing a host.
#include <iostream>
#include <string>

#include "commands.h"

namespace {

constexpr const char* kUsage = "usage: tolvane [--help] <paths|demo>";

void PrintHelp() {
  std::cout << kUsage << "\n\n"
            << "commands:\n"
            << "  paths   print the controller's resolved paths, one per line with its role\n"
            << "  demo    run the built-in sample: trace instance, paths, and their trace\n"
            << "\noptions:\n"
            << "  --help  print this text\n";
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
  if (command == "paths") return tolvane_cli::PrintPaths();
  if (command == "demo") return tolvane_cli::RunDemo();
  return Usage();
}
