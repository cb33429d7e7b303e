// The ticker: a thread of each attached process that moves the ring's tick (beside the epoch in
// the ring's control block) at least every KORVIL_TICK_MS while the process's threads write, so
// that a writer that sees the tick moved drops a time mark (korvil_ring.cpp). While no thread of
// the process drops a mark for a whole tick the ticker sleeps, and the next mark wakes it: an
// idle process costs no wake-ups. A process with no ticker (a forked child, or after the ticker
// stopped at unload) moves the tick itself at every mark, so each of its entries gets a mark.
#pragma once

#include <cstdint>

namespace korvil_attach::detail {

// Starts the ticker on the tick at `tick` (once per process; the attach calls it).
void StartTicker(std::uint32_t* tick);

// A writer dropped a time mark: counts it, and wakes the ticker if it sleeps. False when no
// ticker runs.
bool NoteTimeMark();

// In a forked child: the parent's ticker is not the child's.
void ForgetTickerInChild();

// Starts a thread that runs `main` and is never joined, with every signal blocked where there
// are signals (a per-platform source). False when it could not be started.
bool StartDetachedThread(void (*main)());

}  // namespace korvil_attach::detail
