// A thread's end on POSIX: a thread_local object's destructor, which runs while the thread's
// other thread-local data is still there (the process's last thread's at exit), so the ring
// gives the segment back from the thread's own state.
#include "korvil_thread_end.h"

namespace korvil_attach::detail {
namespace {

struct ThreadEnd {
  void (*end)() = nullptr;
  ~ThreadEnd() {
    if (end != nullptr) end();
  }
};
thread_local ThreadEnd threadEnd;

}  // namespace

void ArmThreadEnd(const ThreadEndCalls& calls, void* segment) {
  if (segment != nullptr) threadEnd.end = calls.fromState;
}

}  // namespace korvil_attach::detail
