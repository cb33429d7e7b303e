// tolvane: the command-line companion of the controller library. It shows what the library
// resolves and traces, so that a host team can check a machine's set-up without writing a host.
#include <cerrno>
#include <cstring>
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
    {"distribute", "FILE|-", "distribute a command document, print each listener call",
     DistributeCommands},
    {"env", "FILE", "print the environment variables of an XML configuration", PrintEnvironment},
    {"config", "FILE",
     "list an NCU configuration's shared memories and semaphores, and its problems", ListConfig},
    {"ipc", "[--create] [--hold] FILE", "open (or first create) what an NCU configuration names",
     RunIpc},
    {"procs", "EXE...", "print the running process ids of each executable", PrintProcesses},
    {"holders", "PATH...", "print the processes that hold each file open", PrintHolders},
    {"workdir", "create|remove DIR", "create or remove a working directory", RunWorkDir},
};

std::string UsageLine() {
  std::string line = "usage: tolvane [--help] [--version] <";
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
            << "  --help     print this text; after a command, that command's usage\n"
            << "  --version  print the version\n";
}

void PrintCommandHelp(const Command& command) {
  std::cout << "usage: tolvane " << command.name;
  if (*command.synopsis != '\0') std::cout << " " << command.synopsis;
  std::cout << "\n\n" << command.help << "\n";
}

// A full disk, a closed standard output or a reader that went away must not pass for success.
int Finish(int status) {
  std::cout.flush();
  if (!std::cout) {
    const int error = errno;
    std::cerr << "tolvane: could not write the output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return status == 0 ? 1 : status;
  }
  return status;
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
    return Finish(0);
  }
  if (name == "--version") {
    if (argc != 2) return Usage();
    std::cout << "tolvane " << TOLVANE_VERSION << "\n";
    return Finish(0);
  }
  const Args args(argv + 2, argv + argc);
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      PrintCommandHelp(command);
      return Finish(0);
    }
    errno = 0;
    return Finish(command.run(args));
  }
  return Usage();
}
