// tolvane: the command-line companion of the controller library. It shows what the library
// resolves and traces, so that a host team can check a machine's set-up without writing a host.
#include <iostream>
#include <string>

#include "commands.h"

namespace tolvane_cli {
namespace {

struct Command {
  const char* name;
  const char* synopsis;  // arguments, for the usage line
  const char* help;
  int (*run)(const Args&);
};

// One row per command; the usage line and the help are made from this table.
constexpr Command kCommands[] = {
    {"paths", "", "print the controller's resolved paths, one per line with its role", PrintPaths},
    {"demo", "", "run the built-in sample: trace instance, paths, and their trace", RunDemo},
    {"procs", "EXE...", "print the running process ids of each executable", PrintProcesses},
    {"holders", "PATH...", "print the processes that hold each file open", PrintHolders},
    {"workdir", "create|remove DIR", "create or remove a working directory", RunWorkDir},
};

std::string UsageLine() {
  std::string line = "usage: tolvane [--help] <";
  const char* separator = "";
  for (const Command& command : kCommands) {
    line += separator;
    line += command.name;
    separator = "|";
  }
  return line + "> [arguments]";
}

void PrintHelp() {
  std::cout << UsageLine() << "\n\ncommands:\n";
  for (const Command& command : kCommands) {
    std::string head = std::string(command.name) + " " + command.synopsis;
    if (head.size() < 28) head.resize(28, ' ');
    std::cout << "  " << head << "  " << command.help << "\n";
  }
  std::cout << "\noptions:\n"
            << "  --help  print this text\n";
}

}  // namespace

int Usage() {
  std::cerr << UsageLine() << "\n";
  return 2;
}

}  // namespace tolvane_cli

int main(int argc, char** argv) {
  using namespace tolvane_cli;
  if (argc < 2) return Usage();
  const std::string name = argv[1];
  if (name == "--help" || name == "-h") {
    if (argc != 2) return Usage();
    PrintHelp();
    return 0;
  }
  const Args args(argv + 2, argv + argc);
  for (const Command& command : kCommands) {
    if (name == command.name) return command.run(args);
  }
  return Usage();
}
