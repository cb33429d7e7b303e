// The demo's child processes: programs it starts as a controller's processes, and a process of
// its own that holds a file open. Each one ends with its parent (and is killed and reaped by
// the owner at the latest when the owner is destroyed), and none of them gets the terminal's
// signals: the demo stops them itself.
#pragma once

#include <boost/filesystem/path.hpp>
#include <memory>
#include <string>
#include <vector>

#include "common/ending_signals.h"

namespace tolvane_cli {

// A child's process id.
using ChildId = long;

class DemoChildren {
 public:
  // Children start with the signal mask from before the demo blocked its ending signals.
  explicit DemoChildren(const EndingSignalsBlocked& blocked);
  DemoChildren(const DemoChildren&) = delete;
  DemoChildren& operator=(const DemoChildren&) = delete;
  ~DemoChildren();

  // Runs `program` with `args`; its pid, or -1 when it could not be started.
  ChildId Start(const boost::filesystem::path& program, const std::vector<std::string>& args);
  // A child of this process that opens `file` and keeps it open until Stop; -1 when it could
  // not open it.
  ChildId HoldOpen(const boost::filesystem::path& file);

  // Kills the child and reaps it; true when it was ours.
  bool Stop(ChildId pid);
  void StopAll();

  const std::vector<ChildId>& Running() const { return m_running; }

 private:
  struct Held;  // what the system keeps of each child
  const SignalMaskBefore& m_mask;
  // What ends the children with this process however it ends (Windows: a job object that kills
  // them when its last handle, this process's, closes); empty on POSIX.
  std::shared_ptr<void> m_group;
  std::vector<ChildId> m_running;
  std::vector<std::unique_ptr<Held>> m_held;
};

}  // namespace tolvane_cli
