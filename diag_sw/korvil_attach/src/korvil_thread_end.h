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

// The calling thread holds `segment` from now on (null: none yet), and `calls` gives it back when
// the thread ends; arming again replaces both. A different segment still held from before was lost
// with the thread's state (the ring did not give it back itself), and is given back now. The
// ring arms first thing in every claim, so that the hook is set up before anything else the
// claim sets up for the thread, whose own ends may still write.
void ArmThreadEnd(const ThreadEndCalls& calls, void* segment);

// The calling thread gave its segment back itself: nothing is held now.
void DisarmThreadEnd();

}  // namespace korvil_attach::detail
