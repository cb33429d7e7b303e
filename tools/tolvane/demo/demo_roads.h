// The four roads the demo walks, as a host walks them: a controller process's start-up with
// its IPC objects, a command, a working-directory clean-up, a controller start and shutdown.
// Each prints what every step did and answers whether the library behaved as expected.
#pragma once

#include <ostream>
#include <string>

#include "demo_children.h"
#include "demo_scratch.h"

namespace tolvane_cli {

struct DemoContext {
  std::ostream& out;
  const DemoScratch& scratch;
  DemoChildren& children;
  std::string stopAt;  // a road to stop in and wait for an ending signal (the tests' hook)
  int signal = 0;      // the ending signal that stopped the demo, or 0

  // A place in `road` (null: between roads) where the demo can stop cleanly: true when an
  // ending signal came (or, in the road named in stopAt, once it comes).
  bool Interrupted(const char* road);
  // The name of an object of this demo: `base` with this process's id, so two demos can run.
  std::string Tagged(const std::string& base) const;
};

bool WalkStartUp(DemoContext& context);
bool WalkCommand(DemoContext& context);
bool WalkWorkDirCleanUp(DemoContext& context);
bool WalkProcesses(DemoContext& context);

}  // namespace tolvane_cli
