// What a follower waits on, per system: an interrupt (SIGINT and SIGTERM, the console's interrupt
// and break) and a pause between looks.
#pragma once

namespace tolvane_cli {

// From now on an interrupt no longer ends the process: Interrupted() says it came.
void CatchInterrupts();
bool Interrupted();

// Waits `milliseconds` (less when an interrupt comes).
void Pause(unsigned milliseconds);

}  // namespace tolvane_cli
