/*
 * Forks the demo's children and tracks their ids in m_running until Stop kills and reaps them.
 * Start and HoldOpen both return only after a pipe has told them how the child fared. A HoldOpen
 * child also has an entry in m_held, whose open pipe end keeps it waiting.
 */
#include "demo_children.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/signal_mask.h"

extern char** environ;

namespace tolvane_cli {
namespace {

// In the child, before anything else: out of the terminal's process group, killed when the
// parent ends, with the parent's signal mask from before the demo.
bool SetUpChild(pid_t parent, const sigset_t& mask) {
  setpgid(0, 0);
  // The death signal covers only a parent that ends after this call; if it ended before, getppid()
  // no longer matches and the child gives up.
  if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) return false;
  // Ignored signals stay ignored across an exec, so they are reset here, before the mask lets them
  // through.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::signal(signal, SIG_DFL);
  return sigprocmask(SIG_SETMASK, &mask, nullptr) == 0;
}

bool ReadByte(int fd, int timeoutMilliseconds) {
  pollfd wait{fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wait, 1, timeoutMilliseconds);
  } while (ready < 0 && errno == EINTR);
  char byte = 0;
  // poll also answers 1 on a hang-up; read then returns 0, so end of file counts as no byte, as a
  // timeout does.
  return ready == 1 && read(fd, &byte, 1) == 1;
}

void Reap(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

// A holder and the pipe that keeps it holding.
struct DemoChildren::Held {
  pid_t pid;
  int release;
};

DemoChildren::DemoChildren(const EndingSignalsBlocked& blocked) : m_mask(blocked.Before()) {}

DemoChildren::~DemoChildren() { StopAll(); }

ChildId DemoChildren::Start(const boost::filesystem::path& program,
                            const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The exec closes this pipe's write end: a read that sees no byte means the program runs.
  int started[2];
  if (pipe2(started, O_CLOEXEC) != 0) return -1;
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(started[0]);
    if (SetUpChild(parent, m_mask.set)) execve(program.c_str(), argv.data(), environ);
    const char failed = 1;
    (void)!write(started[1], &failed, 1);
    _exit(127);
  }
  // While the parent kept this end open, the read below would never see the pipe close.
  close(started[1]);
  if (pid < 0) {
    close(started[0]);
    return -1;
  }
  // Listed before the wait, because Stop refuses an id that is not in m_running.
  m_running.push_back(pid);
  const bool failed = ReadByte(started[0], -1);
  close(started[0]);
  if (failed) {
    Stop(pid);
    return -1;
  }
  return pid;
}

ChildId DemoChildren::HoldOpen(const boost::filesystem::path& file) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return -1;
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return -1;
  }
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    // The child's own copy of the write end would keep its read below from ever ending.
    close(release[1]);
    if (!SetUpChild(parent, m_mask.set)) _exit(1);
    const int held = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (held < 0) _exit(1);
    const char byte = 1;
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Holds the file until the parent lets go of the pipe (or ends).
    char ignored;
    while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  if (pid < 0) {
    close(ready[0]);
    close(release[1]);
    return -1;
  }
  m_running.push_back(pid);
  m_held.push_back(std::make_unique<Held>(Held{pid, release[1]}));
  // The opposite sense to Start: here the byte means success, and ten seconds without it means
  // failure.
  const bool holding = ReadByte(ready[0], 10000);
  close(ready[0]);
  if (!holding) {
    Stop(pid);
    return -1;
  }
  return pid;
}

// Only listed ids reach kill, so the -1 of a failed start cannot become a signal to every process.
bool DemoChildren::Stop(ChildId child) {
  const auto running = std::find(m_running.begin(), m_running.end(), child);
  if (running == m_running.end()) return false;
  m_running.erase(running);
  const auto pid = static_cast<pid_t>(child);
  for (auto it = m_held.begin(); it != m_held.end(); ++it) {
    if ((*it)->pid != pid) continue;
    close((*it)->release);
    m_held.erase(it);
    break;
  }
  kill(pid, SIGKILL);
  Reap(pid);
  return true;
}

void DemoChildren::StopAll() {
  while (!m_running.empty()) Stop(m_running.back());
}

}  // namespace tolvane_cli
