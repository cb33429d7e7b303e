// tolvane: the command-line companion of the controller library. It shows what the library
// resolves and traces, so that a host team can check a machine's set-up without writing a host.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "commands.h"
#include "common/command_line.h"
#include "common/file_system.h"
#include "common/line_text.h"
#include "common/program_start.h"
#include "common/trace_view.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_attach_export.h"

// The program attaches by itself (below): its trace commands stay out of the buffers they watch.
KORVIL_ATTACH_BY_PROGRAM();

namespace tolvane_cli {
namespace {

constexpr Option kDemoOptions[] = {
    {"keep", "DIR", "work in DIR (new or empty) and keep the configuration and document there",
     false},
    {"trace-to", "NAME", "write the trace into the shared trace buffer NAME", false},
    {nullptr, nullptr, nullptr, false},
};
constexpr Option kIpcOptions[] = {
    {"create", nullptr, "first make every object, and remove them again before ending", false},
    {"hold", nullptr, "with --create: keep them until interrupted (or the output's reader leaves)",
     false},
    {nullptr, nullptr, nullptr, false},
};

constexpr Option kJsonOnly[] = {kJsonOption, {nullptr, nullptr, nullptr, false}};

// One row per command; the parser, the usage lines and the help are made from this table.
constexpr Command kCommands[] = {
    {"paths", "", "print the controller's resolved paths, one per line with its role", PrintPaths,
     0, 0, kJsonOnly, "", "0\tthe paths were printed", nullptr},
    {"demo", "", "walk the library's four roads on a built-in sample in a private directory",
     RunDemo, 0, 0, kDemoOptions, "",
     "0\tevery road behaved as expected\n1\ta road did not\n128+N\tinterrupted by signal N",
     nullptr},
    {"distribute", "FILE|-", "distribute a command document, print each listener call",
     DistributeCommands, 1, 1, nullptr,
     "FILE\ta command document (at most 16 MiB); - reads standard input",
     "0\ta command was distributed\n1\tnothing was, or the file can't be read", nullptr},
    {"env", "FILE", "print the environment variables of an XML configuration", PrintEnvironment, 1,
     1, nullptr, "FILE\tan XML configuration (at most 16 MiB)",
     "0\tthe variables were printed\n1\tno environment element, or the file can't be read",
     nullptr},
    {"config", "FILE",
     "list an NCU configuration's shared memories and semaphores, and its problems", ListConfig, 1,
     1, kJsonOnly, "FILE\tan NCU configuration file",
     "0\tno problem\n1\ta problem (each one named)", nullptr},
    {"ipc", "FILE", "open (or first create) what an NCU configuration names", RunIpc, 1, 1,
     kIpcOptions, "FILE\tan NCU configuration file",
     "0\tevery object opened\n1\tone did not, or the output can't be written\n128+N\tinterrupted "
     "by signal N (a hold ends with 0)",
     nullptr},
    {"procs", "NAME|PATH...", "print the running process ids of each program", PrintProcesses, 1,
     kAnyCount, kJsonOnly,
     "NAME\ta program's name (no slash): matches the base name of a process's executable, or of "
     "its argv[0] when its executable can't be read (another user's process)\nPATH\tan "
     "executable's path (with a slash): matches that file",
     "0\tone runs\n1\tnone does", nullptr},
    {"holders", "PATH...",
     "print who holds each file: pid, user, access (descriptor, map, cwd, root, exe), command",
     PrintHolders, 1, kAnyCount, kJsonOnly, "PATH\ta file or folder", "0\tone is held\n1\tnone is",
     nullptr},
    {"workdir", "create|remove DIR", "create or remove a working directory", RunWorkDir, 2, 2,
     nullptr,
     "create\tmake DIR and its parents\nremove\tremove DIR and everything in it, never "
     "following a link out of it\nDIR\tthe working directory",
     "0\tdone\n1\tit failed (a removal names the element it stopped at and its holder)", nullptr},
    {"trace", "", "watch, steer, save and export a shared trace buffer or a trace file", nullptr, 0,
     kAnyCount, nullptr, "", "0\tdone\n1\tit failed", TraceCommands},
};

// What every command but trace also takes, before or after its name (trace takes them before).
constexpr Option kProgramOptions[] = {
    {"trace", "[=FILE]",
     "after the command, print the decoded trace the library wrote, on standard error or into "
     "FILE",
     false},
    {"level", "LEVEL",
     "the library module's trace level for the run: 0 (off) to 9 or a level's name, in any case; "
     "6 (INF) by default",
     false},
    {nullptr, nullptr, nullptr, false},
};

constexpr Option kTopOptions[] = {
    {"version", nullptr, "print the version", false},
    {nullptr, nullptr, nullptr, false},
};

// The program itself as a row: its options end at the command's name.
constexpr Command kProgram = {"",        "COMMAND [ARGUMENTS]", "", nullptr, 0,
                              kAnyCount, kTopOptions,           "", "",      nullptr};

std::string UsageLine() {
  std::string line = "usage: tolvane [--help] [--version] [--trace[=FILE]] [--level LEVEL] <";
  const char* separator = "";
  for (const Command& command : kCommands) {
    line += separator;
    line += command.name;
    separator = "|";
  }
  return line + "> [arguments]";
}

int ProgramUsageError(const std::string& problem) {
  std::cerr << UsageLine() << "\n"
            << "tolvane: " << LineText(problem) << "\n"
            << "Try 'tolvane --help' for more information.\n";
  return 2;
}

void PrintHelp() {
  std::cout << UsageLine() << "\n\ncommands (tolvane COMMAND --help tells more):\n";
  for (const Command& command : kCommands) {
    std::string head = std::string(command.name) + " " + SynopsisOf(command);
    if (head.size() > 28) head += "\n" + std::string(30, ' ');
    if (head.size() < 28) head.resize(28, ' ');
    std::cout << "  " << head << "  " << command.help << "\n";
  }
  std::cout << "\noptions:\n"
            << "  --help          print this text; after a command, that command's help\n"
            << "  --version       print the version\n"
            << "  --trace[=FILE]  after the command, print the decoded trace the library wrote,\n"
            << "                  on standard error or into FILE\n"
            << "  --level LEVEL   the library module's trace level for the run, 0 (off) to 9\n"
            << "                  or a level's name (OFF, SYS_ERR, ... ERR, WRN, INF)\n"
            << "(--trace and --level may also follow the command)\n";
}

// The options every command takes: --trace[=FILE] and --level LEVEL.
struct TraceOptions {
  bool print = false;
  std::string file;  // empty: standard error
  int level = -1;    // -1: the module's own
};

// Takes the trace options of `invocation`; false (after the usage error) on a bad level.
bool TakeTraceOptions(const Invocation& invocation, TraceOptions& options, int& status) {
  for (const auto& [name, value] : invocation.options) {
    if (name == "trace") {
      options.print = true;
      options.file = value;
    } else if (name == "level") {
      unsigned level = 0;
      if (!ParseLevel(value, level)) {
        status =
            invocation.name.empty()
                ? ProgramUsageError("--level " + value + ": not a level (" + LevelChoices() + ")")
                : invocation.UsageError("--level " + value + ": not a level (" + LevelChoices() +
                                        ")");
        return false;
      }
      options.level = static_cast<int>(level);
    }
  }
  return true;
}

// Runs the command inside the trace options: the buffer attached and the level set before it,
// the trace printed after it, apart from the command's output.
int RunTraced(const Command& command, const Invocation& invocation, const TraceOptions& options) {
  if (!options.print && options.level < 0) return command.run(invocation);
  std::FILE* file = nullptr;
  if (!options.file.empty()) {
    file = OpenFile(options.file, "wb");
    if (file == nullptr) {
      std::cerr << "tolvane: --trace=" << LineText(options.file)
                << ": cannot create it: " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  // Closed however the command ends.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closing(
      file, [](std::FILE* f) { return f != nullptr ? std::fclose(f) : 0; });
  if (!korvil_attach::EnsureAttached()) {
    std::cerr << "tolvane: could not attach a trace buffer\n";
    return 1;
  }
  // A shared buffer's levels are every process's there: the run's level is undone after it, to
  // the level before (the module's default when it had none yet).
  struct LevelForTheRun {
    bool shared = false;
    int before = -1;
    ~LevelForTheRun() {
      if (shared)
        SetModuleLevel("tolvane",
                       static_cast<std::uint8_t>(before >= 0 ? before : KORVIL_LEVEL_INF));
    }
  } run;
  if (options.level >= 0) {
    const int before = ModuleLevel("tolvane");
    if (!SetModuleLevel("tolvane", static_cast<std::uint8_t>(options.level))) {
      std::cerr << "tolvane: could not set the trace level\n";
      return 1;
    }
    run.shared = korvil_attach::Shared().shared;
    run.before = before;
  }
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const int status = command.run(invocation);
  if (options.print) {
    std::cout.flush();  // the command's output first, where both streams meet
    std::ostringstream text;
    std::ostream& out = file != nullptr ? static_cast<std::ostream&>(text) : std::cerr;
    out << "== trace\n";
    PrintTraceSince(out, mark);
    out.flush();
    const std::string written = text.str();
    if (!out || (file != nullptr &&
                 (std::fwrite(written.data(), 1, written.size(), file) != written.size() ||
                  std::fflush(file) != 0))) {
      std::cerr << "tolvane: --trace: could not write the trace\n";
      return status == 0 ? 1 : status;
    }
  }
  return status;
}

// A full disk, a closed standard output or a reader that went away must not pass for success.
int Finish(int status) {
  // A stream that failed before this flush keeps no reason: errno has moved on since.
  const bool failedBefore = !std::cout;
  errno = 0;
  std::cout.flush();
  if (!std::cout) {
    const int error = failedBefore ? 0 : errno;
    std::cerr << "tolvane: could not write the output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return status == 0 ? 1 : status;
  }
  return status;
}

const Command* Find(CommandTable table, const std::string& name) {
  for (const Command& command : table)
    if (name == command.name) return &command;
  return nullptr;
}

// Parses and runs `command` (a row of kCommands, or a trace sub-command) on `words`.
int Dispatch(const Command& command, const std::string& name, const Option* extra,
             const Args& words, TraceOptions options) {
  Invocation invocation;
  invocation.name = name;
  invocation.command = &command;
  std::string problem;
  const bool parsed =
      ParseInvocation(command, extra, command.subcommands != nullptr, words, invocation, problem);
  if (!parsed) return invocation.UsageError(problem);
  if (invocation.Has("help") && (command.subcommands == nullptr || invocation.arguments.empty())) {
    PrintCommandHelp(std::cout, command, name, extra);
    return Finish(0);
  }
  if (command.subcommands != nullptr) {
    if (invocation.arguments.empty()) return invocation.UsageError("needs a sub-command");
    const std::string& subName = invocation.arguments[0];
    const Command* sub = Find(command.subcommands(), subName);
    if (sub == nullptr) return invocation.UsageError("unknown sub-command '" + subName + "'");
    // "trace --help remove NAME" asks for remove's help: it runs nothing.
    if (invocation.Has("help")) {
      PrintCommandHelp(std::cout, *sub, name + " " + subName, nullptr);
      return Finish(0);
    }
    const Args rest(invocation.arguments.begin() + 1, invocation.arguments.end());
    return Dispatch(*sub, name + " " + subName, nullptr, rest, options);
  }
  int status = 0;
  // A trace sub-command's options are its own (show's --level filters, run's presets a label).
  if (extra != nullptr && !TakeTraceOptions(invocation, options, status)) return status;
  // The demo's --trace-to names the shared buffer it writes into, before anything else
  // attaches: a process keeps the first buffer it attaches to, and --trace, --level and
  // TOLVANE_TRACE would each attach one first.
  const std::string traceTo = invocation.Value("trace-to");
  if (extra != nullptr && !traceTo.empty()) {
    korvil_attach::Options named;
    named.bufferName = traceTo;
    if (!korvil_attach::Attach(named)) {
      std::cerr << "tolvane " << name << ": " << LineText(korvil_attach::LastError()) << "\n";
      return Finish(1);
    }
  }
  // TOLVANE_TRACE names a shared buffer that the command writes its trace into; the trace
  // command watches buffers and keeps out of them.
  if (extra != nullptr && traceTo.empty() &&
      std::getenv(korvil_attach::kTraceVariable) != nullptr &&
      !korvil_attach::AttachFromEnvironment() && !korvil_attach::LastError().empty())
    std::cerr << "tolvane: " << korvil_attach::kTraceVariable << ": "
              << LineText(korvil_attach::LastError()) << "\n";
  // The last line: whatever a command did not expect (memory, a stream that throws) ends it
  // with a message and status 1, after its objects have removed what they made.
  try {
    return Finish(RunTraced(command, invocation, options));
  } catch (const std::exception& failure) {
    std::cerr << "tolvane " << name << ": " << LineText(failure.what()) << "\n";
    return Finish(1);
  }
}

}  // namespace
}  // namespace tolvane_cli

int tolvane_cli::RunProgram(const Args& words) {
  using namespace tolvane_cli;
  Invocation program;
  std::string problem;
  if (!ParseInvocation(kProgram, kProgramOptions, true, words, program, problem))
    return ProgramUsageError(problem);
  if (program.Has("help") || program.Has("version")) {
    if (!program.arguments.empty() || program.options.size() != 1)
      return ProgramUsageError("--help and --version stand alone");
    if (program.Has("help"))
      PrintHelp();
    else
      std::cout << "tolvane " << TOLVANE_VERSION << "\n";
    return Finish(0);
  }
  TraceOptions options;
  int status = 0;
  if (!TakeTraceOptions(program, options, status)) return status;
  if (program.arguments.empty()) return ProgramUsageError("no command given");
  const std::string name = program.arguments[0];
  const Command* command = Find({kCommands, std::size(kCommands)}, name);
  if (command == nullptr) return ProgramUsageError("unknown command '" + name + "'");
  const Args rest(program.arguments.begin() + 1, program.arguments.end());
  return Dispatch(*command, name, command->subcommands != nullptr ? nullptr : kProgramOptions, rest,
                  options);
}
