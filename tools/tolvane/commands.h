// The commands of the tolvane program, as rows of command tables: the parser, the usage lines,
// the help and the dispatch are made from the rows. Each command runs on its parsed invocation
// and answers the process's exit status.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tolvane_cli {

using Args = std::vector<std::string>;

// An option of a command: --name, or --name VALUE (also --name=VALUE).
struct Option {
  const char* name;   // without the leading "--"; nullptr ends a list of options
  const char* value;  // what the value is called ("DIR"); nullptr for a flag
  const char* help;
  bool required;
  char letter = 0;  // a short form, -n for --lines; 0 for none
};

// --json, on the commands that print records.
constexpr Option kJsonOption = {
    "json", nullptr,
    "print the records as one JSON document (UTF-8: a byte that is no part of valid UTF-8 as "
    "U+FFFD)",
    false};

struct Invocation;
struct CommandTable;

constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

struct Command {
  const char* name;
  const char* arguments;  // the arguments' synopsis: "FILE", "PATH...", "" for none
  const char* help;       // what it does, one line
  int (*run)(const Invocation&);
  std::size_t minArguments;
  std::size_t maxArguments;       // kAnyCount: no limit
  const Option* options;          // nullptr for none
  const char* argumentHelp;       // one "NAME<TAB>what it is" line per argument
  const char* exits;              // one "STATUS<TAB>when" line per status but 2 (a usage error)
  CommandTable (*subcommands)();  // a command made of sub-commands lists them
};

struct CommandTable {
  const Command* rows;
  std::size_t size;
  const Command* begin() const { return rows; }
  const Command* end() const { return rows + size; }
};

// A command as it was called: its options in the order given and its arguments.
struct Invocation {
  std::string name;  // "ipc", "trace show": for messages
  const Command* command = nullptr;
  std::vector<std::pair<std::string, std::string>> options;
  Args arguments;

  bool Has(const std::string& option) const;
  // The value given last, or "".
  std::string Value(const std::string& option) const;
  // Prints the command's usage line, "tolvane NAME: PROBLEM" and where its help is, on standard
  // error, and answers 2.
  int UsageError(const std::string& problem) const;
};

int PrintPaths(const Invocation& invocation);
int RunDemo(const Invocation& invocation);
int DistributeCommands(const Invocation& invocation);
int PrintEnvironment(const Invocation& invocation);
int ListConfig(const Invocation& invocation);
int RunIpc(const Invocation& invocation);
int PrintProcesses(const Invocation& invocation);
int PrintHolders(const Invocation& invocation);
int RunWorkDir(const Invocation& invocation);
CommandTable TraceCommands();  // the sub-commands of trace

// The configuration check as a command runs it (with `json`, as --json prints it), for the demo.
int ListConfigFile(const std::string& file, bool json = false);

}  // namespace tolvane_cli
