// A thread's end on Windows calls nothing yet. With this toolchain's emulated thread-local
// storage, a thread_local object's destructor runs after the thread's storage was freed: it
// would read freed memory, and the ring's writer state is gone by then anyway. So an ended
// thread's segment is not given back here (it is claimed again once the ring wraps past it).
#include "korvil_thread_end.h"

namespace korvil_attach::detail {

void ArmThreadEnd(void (*)()) {}

}  // namespace korvil_attach::detail
