// A call when the calling thread ends: the ring gives the thread's segment back through it.
#pragma once

namespace korvil_attach::detail {

// The ring's two ways of giving a thread's segment back.
struct ThreadEndCalls {
  // From the thread's own state, which is still there when it runs.
  void (*fromState)();
  // From the segment alone, for a thread whose own state is gone by the time it ends (with the
  // Windows toolchain's thread-local storage, freed before the system's thread-end notices).
  void (*fromSegment)(void* segment);
};

// The calling thread holds `segment` from now on (null: none, it gave its segment back itself),
// and `calls` gives it back when the thread ends; arming again replaces both. A segment still
// held when another is armed was lost with the thread's state, and is given back then.
void ArmThreadEnd(const ThreadEndCalls& calls, void* segment);

}  // namespace korvil_attach::detail
