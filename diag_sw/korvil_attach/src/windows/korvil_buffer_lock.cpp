// A shared buffer's trace locks on Windows are named mutexes that the attach step does not make
// yet: no lock is taken, and a level change is refused for want of it.
#include "korvil_buffer_lock.h"

namespace korvil_attach::detail {

BufferLock::BufferLock(Mapping&, unsigned) {}

BufferLock::~BufferLock() = default;

}  // namespace korvil_attach::detail
