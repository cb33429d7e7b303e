// tolvane: the command-line companion of the controller library. It shows what the library
// resolves and traces, so that a host team can check a machine's set-up without writing a host.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "commands.h"
#include "korvil_attach/korvil_attach.h"
#include "trace_view.h"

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
    {"demo", "[--keep DIR] [--trace-to NAME]",
     "walk the library's four roads on a built-in sample in a private directory", RunDemo},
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
    {"trace", "show|levels|level|save|remove|export ...",
     "watch a shared trace buffer or a trace file: show NAME|FILE [--follow] [--level L] "
     "[--label L] [--process P]; levels NAME; level NAME LABEL N; save NAME FILE; remove NAME; "
     "export NAME|FILE --format chrome|csv|ctf [--since S] [--until S] OUT",
     RunTrace},
};

std::string UsageLine() {
  std::string line = "usage: tolvane [--help] [--version] [--trace] [--level N] <";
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
            << "  --version  print the version\n"
            << "  --trace    after the command, print the decoded trace the library wrote\n"
            << "  --level N  the library module's trace level for the run, 0 (off) to 9\n"
            << "(--trace and --level may also follow the command)\n";
}

void PrintCommandHelp(const Command& command) {
  std::cout << "usage: tolvane " << command.name;
  if (*command.synopsis != '\0') std::cout << " " << command.synopsis;
  std::cout << "\n\n"
            << command.help << "\n"
            << "\n--trace prints the decoded trace after it, --level N sets the library's level\n";
}

// The options every command takes, wherever they stand: --trace and --level N (or --level=N);
// for the trace command, only before its name.
struct TraceOptions {
  bool print = false;
  int level = -1;  // -1: the module's own
};

// Takes the trace options out of `args`; false on a bad level.
bool TakeTraceOptions(Args& args, TraceOptions& options) {
  Args rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string value;
    if (args[i] == "--trace") {
      options.print = true;
      continue;
    }
    if (args[i] == "--level") {
      if (i + 1 == args.size()) return false;
      value = args[++i];
    } else if (args[i].rfind("--level=", 0) == 0) {
      value = args[i].substr(8);
    } else {
      rest.push_back(args[i]);
      // The trace command has options of its own (its --level filters what it shows): after
      // its name, every word is its.
      if (rest.size() == 1 && args[i] == "trace") {
        rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      continue;
    }
    if (value.size() != 1 || value[0] < '0' || value[0] > '9') return false;
    options.level = value[0] - '0';
  }
  args = std::move(rest);
  return true;
}

// Runs the command inside the trace options: the buffer attached and the level set before it,
// the trace printed after it.
int RunTraced(const Command& command, const Args& args, const TraceOptions& options) {
  if (!options.print && options.level < 0) return command.run(args);
  if (!korvil_attach::EnsureAttached()) {
    std::cerr << "tolvane: could not attach a trace buffer\n";
    return 1;
  }
  if (options.level >= 0 && !SetModuleLevel("tolvane", static_cast<std::uint8_t>(options.level))) {
    std::cerr << "tolvane: could not set the trace level\n";
    return 1;
  }
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const int status = command.run(args);
  if (options.print) {
    std::cout << "== trace\n";
    PrintTraceSince(std::cout, mark);
  }
  return status;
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
  Args words(argv + 1, argv + argc);
  TraceOptions options;
  if (words.empty()) return Usage();
  const std::string first = words[0];
  if (first == "--help" || first == "-h") {
    if (words.size() != 1) return Usage();
    PrintHelp();
    return Finish(0);
  }
  if (first == "--version") {
    if (words.size() != 1) return Usage();
    std::cout << "tolvane " << TOLVANE_VERSION << "\n";
    return Finish(0);
  }
  if (!TakeTraceOptions(words, options) || words.empty()) return Usage();
  const std::string name = words[0];
  const Args args(words.begin() + 1, words.end());
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      PrintCommandHelp(command);
      return Finish(0);
    }
    // TOLVANE_TRACE names a shared buffer that the command writes its trace into; the trace
    // command watches buffers and keeps out of them.
    if (name != "trace" && std::getenv(korvil_attach::kTraceVariable) != nullptr &&
        !korvil_attach::AttachFromEnvironment() && !korvil_attach::LastError().empty())
      std::cerr << "tolvane: " << korvil_attach::kTraceVariable << ": "
                << korvil_attach::LastError() << "\n";
    errno = 0;
    return Finish(RunTraced(command, args, options));
  }
  return Usage();
}
