// Trace locks that processes share are named mutexes on Windows, which the attach step does not
// make yet: mutex mode is refused, and a private buffer keeps the instance's critical sections.
#include "korvil_locks.h"

namespace korvil_attach::detail {

bool SetUpLocks(std::uint8_t*, const layout::Offsets&, bool) { return false; }

}  // namespace korvil_attach::detail
