// The commands of the tolvane program; each takes the arguments after its name and answers the
// process's exit status (2 for a usage error, after printing the usage line on standard error).
#pragma once

#include <string>
#include <vector>

namespace tolvane_cli {

using Args = std::vector<std::string>;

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

// Prints the usage line on standard error and answers 2.
int Usage();

}  // namespace tolvane_cli
