// What a follower waits on, per system: an interrupt (SIGINT and SIGTERM, the console's interrupt
// and break), a pause between looks, and a buffer's name that names a buffer made again.
#pragma once

#include <cstdint>
#include <string>

namespace tolvane_cli {

// From now on an interrupt no longer ends the process: Interrupted() says it came.
void CatchInterrupts();
bool Interrupted();

// Waits `milliseconds` (less when an interrupt comes).
void Pause(unsigned milliseconds);

// True when `name` now names a ready buffer whose creation stamp is not `createdMonoNs`: it was
// removed and made again (a name that names nothing, or one being made, answers false).
bool MadeAgain(const std::string& name, std::uint64_t createdMonoNs);

}  // namespace tolvane_cli
