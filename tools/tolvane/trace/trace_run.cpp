// `tolvane trace run NAME [--level LABEL=LEVEL ...] -- COMMAND [ARGUMENT...]`: runs a command
// with the shared buffer NAME attached. The buffer is made first when it is not there, the
// labels given are set (or preset for modules that register later), and the command starts with
// TOLVANE_TRACE=NAME and the attach library preloaded, so that a host that knows nothing of
// tracing joins the buffer when it starts; so do the processes it starts in turn. The buffer
// stays for `trace show` once the command has ended.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "common/command_line.h"
#include "common/line_text.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_levels.h"
#include "korvil_attach/korvil_shared.h"
#include "trace_commands.h"

extern char** environ;

namespace tolvane_cli {
namespace {

// The attach library this program runs with: the one a command is to preload. Empty, with the
// reason, when it can't be named in LD_PRELOAD (whose words are split at blanks and colons).
std::string AttachLibrary(std::string& error) {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&korvil_attach::AttachFromEnvironment), &info) == 0 ||
      info.dli_fname == nullptr) {
    error = "cannot tell where the attach library lies";
    return std::string();
  }
  char resolved[PATH_MAX];
  if (realpath(info.dli_fname, resolved) == nullptr) {
    error = std::string("cannot resolve the attach library: ") + std::strerror(errno);
    return std::string();
  }
  const std::string path = resolved;
  if (path.find_first_of(" \t\n:") != std::string::npos) {
    error =
        "the attach library's path " + path + " holds a blank or a colon, which LD_PRELOAD can't";
    return std::string();
  }
  return path;
}

// Makes the buffer in a process of its own, which attaches and leaves at once: this program
// stays out of the buffer, as every trace command does.
bool MakeBuffer(const std::string& name, std::string& error) {
  std::cout.flush();
  std::cerr.flush();
  const pid_t maker = fork();
  if (maker < 0) {
    error = std::string("cannot start the process that makes the buffer: ") + std::strerror(errno);
    return false;
  }
  if (maker == 0) {
    korvil_attach::Options options;
    options.bufferName = name;
    if (!korvil_attach::Attach(options)) {
      std::cerr << "tolvane: trace " << LineText(name) << ": "
                << LineText(korvil_attach::LastError()) << "\n";
      std::cerr.flush();
      _exit(1);
    }
    // The exit sequence gives the slot back.
    std::exit(0);
  }
  int status = 0;
  while (waitpid(maker, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "the buffer could not be made";
    return false;
  }
  return true;
}

// The environment of the command: this one's with TOLVANE_TRACE set and the attach library
// first in LD_PRELOAD (whatever was preloaded before stays, after it).
std::vector<std::string> CommandEnvironment(const std::string& name, const std::string& library) {
  std::vector<std::string> variables;
  std::string preload = library;
  const std::string trace = std::string(korvil_attach::kTraceVariable) + "=";
  for (char** at = environ; *at != nullptr; ++at) {
    const std::string variable = *at;
    if (variable.rfind(trace, 0) == 0) continue;
    if (variable.rfind("LD_PRELOAD=", 0) == 0) {
      const std::string before = variable.substr(std::strlen("LD_PRELOAD="));
      if (!before.empty()) preload += " " + before;
      continue;
    }
    variables.push_back(variable);
  }
  variables.push_back(trace + name);
  variables.push_back("LD_PRELOAD=" + preload);
  return variables;
}

volatile sig_atomic_t child = 0;
// An end asked of this program goes to the command, whose status then answers.
void PassOn(int signal) {
  if (child > 0) kill(static_cast<pid_t>(child), signal);
}

int RunCommand(const Args& command, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& variable : environment)
    envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  // As a shell runs a command in the foreground: the terminal's interrupt goes to the command,
  // and this program waits for its end.
  struct sigaction ignore {
  }, passOn{}, oldInt{}, oldQuit{}, oldTerm{}, oldHup{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  passOn.sa_handler = PassOn;
  sigemptyset(&passOn.sa_mask);
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  sigaction(SIGTERM, &passOn, &oldTerm);
  sigaction(SIGHUP, &passOn, &oldHup);
  const pid_t pid = fork();
  if (pid == 0) {
    // The command starts as it would without this program: default dispositions, nothing
    // blocked (this program ignores SIGPIPE, and an ignored signal stays ignored across exec).
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE})
      sigaction(signal, &standard, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(argv[0], argv.data(), envp.data());
    const int error = errno;
    const std::string line =
        "tolvane: trace run: " + LineText(command[0]) + ": " + std::strerror(error) + "\n";
    const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    _exit(error == ENOENT ? 127 : 126);
  }
  int status = 0;
  int result = 1;
  if (pid < 0) {
    std::cerr << "tolvane: trace run: cannot start " << LineText(command[0]) << ": "
              << std::strerror(errno) << "\n";
  } else {
    child = pid;
    pid_t ended = -1;
    while ((ended = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child = 0;
    if (ended == pid)
      result = WIFEXITED(status)     ? WEXITSTATUS(status)
               : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                     : 1;
  }
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGHUP, &oldHup, nullptr);
  return result;
}

}  // namespace

int RunWithTrace(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  const std::string& name = args[0];
  std::vector<std::pair<std::string, unsigned>> levels;
  std::string bad;
  if (!ParseLabelLevels(invocation, levels, bad))
    return invocation.UsageError("--level " + bad + ": not LABEL=LEVEL (a level is " +
                                 LevelChoices() + ")");
  std::string error;
  if (korvil_attach::SharedObjectName(name).empty())
    return TraceFailed(name, "not a valid trace buffer name");
  const std::string library = AttachLibrary(error);
  if (library.empty()) return TraceFailed(name, error);

  korvil_attach::Mapping mapping;
  if (!korvil_attach::OpenExisting(name, mapping, error)) {
    if (error != "no trace buffer \"" + name + "\"") return TraceFailed(name, error);
    if (!MakeBuffer(name, error) || !korvil_attach::OpenExisting(name, mapping, error))
      return TraceFailed(name, error);
  }
  for (const auto& [label, level] : levels) {
    if (korvil_attach::SetLabelLevel(mapping, label, level, error) ==
        korvil_attach::LevelChange::kRefused) {
      korvil_attach::Unmap(mapping);
      return TraceFailed(name, label + ": " + error);
    }
  }
  korvil_attach::Unmap(mapping);
  const Args command(args.begin() + 1, args.end());
  return RunCommand(command, CommandEnvironment(name, library));
}

}  // namespace tolvane_cli
