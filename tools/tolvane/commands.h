// The commands of the tolvane program; each takes the arguments after its name and answers the
// process's exit status (2 for a usage error, after printing the usage line on standard error).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tolvane_cli {

using Args = std::vector<std::string>;

struct CommandTable;

// One row of a command table: the usage line, the help and the dispatch are made from it.
struct Command {
  const char* name;
  const char* synopsis;  // arguments, for the usage line
  const char* help;
  int (*run)(const Args&);
  CommandTable (*subcommands)() = nullptr;  // a command made of sub-commands lists them
};

struct CommandTable {
  const Command* rows;
  std::size_t size;
  const Command* begin() const { return rows; }
  const Command* end() const { return rows + size; }
};

int PrintPaths(const Args& args);
int RunDemo(const Args& args);
int DistributeCommands(const Args& args);
int PrintEnvironment(const Args& args);
int ListConfig(const Args& args);
int RunIpc(const Args& args);
int PrintProcesses(const Args& args);
int PrintHolders(const Args& args);
int RunWorkDir(const Args& args);
int RunTrace(const Args& args);
CommandTable TraceCommands();  // the sub-commands of trace

// Prints the usage line on standard error and answers 2.
int Usage();

}  // namespace tolvane_cli
