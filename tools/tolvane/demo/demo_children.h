// The demo's child processes: programs it starts as a controller's processes, and a process of
// its own that holds a file open. Each one ends with its parent (and is killed and reaped by
// the owner at the latest when the owner is destroyed), and none of them gets the terminal's
// signals: the demo stops them itself.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tolvane_cli {

class DemoChildren {
 public:
  // Children start with `mask` as their signal mask (the one from before the demo blocked its
  // ending signals).
  explicit DemoChildren(const sigset_t& mask) : m_mask(mask) {}
  DemoChildren(const DemoChildren&) = delete;
  DemoChildren& operator=(const DemoChildren&) = delete;
  ~DemoChildren();

  // Runs `program` with `args`; its pid, or -1 when it could not be started.
  pid_t Start(const std::string& program, const std::vector<std::string>& args);
  // A child of this process that opens `file` and keeps it open until Stop; -1 when it could
  // not open it.
  pid_t HoldOpen(const std::string& file);

  // Kills the child and reaps it; true when it was ours.
  bool Stop(pid_t pid);
  void StopAll();

  const std::vector<pid_t>& Running() const { return m_running; }

 private:
  sigset_t m_mask;
  std::vector<pid_t> m_running;
  std::vector<std::pair<pid_t, int>> m_releases;  // a holder and the pipe that keeps it holding
};

}  // namespace tolvane_cli
