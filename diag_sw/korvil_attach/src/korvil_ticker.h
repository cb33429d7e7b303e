// The ticker: a thread of each attached process that moves the process's tick
// (korvil_bump_tick()) every KORVIL_TICK_MS while the process's threads write fast, so that a
// writer that sees the tick moved drops a time mark (korvil_ring.cpp). While they write slowly or
// not at all it dozes and wakes no one: meanwhile, and in a process with no ticker (a forked
// child, or after the ticker stopped at unload), a writer moves the tick itself at each mark, so
// each entry gets a mark of its own.
#pragma once

#include <cstdint>

namespace korvil_attach::detail {

// Starts the ticker on the tick at `tick` (once per process; the attach calls it).
void StartTicker(std::uint32_t* tick);

// A writer dropped a time mark: counts it. False when no ticker is awake to move the tick.
bool NoteTimeMark();

// A writer that marks fast while the ticker dozes (kHurryMarks marks within a tick): wakes the
// ticker to tick, once, rather than read the clock at every entry until its next look.
constexpr std::uint32_t kHurryMarks = 64;
void HurryTicker();

// In a forked child: the parent's ticker is not the child's.
void ForgetTickerInChild();

// Starts a thread that runs `main` and is never joined, with every signal blocked where there
// are signals (a per-platform source). False when it could not be started.
bool StartDetachedThread(void (*main)());

}  // namespace korvil_attach::detail
