// A thread's end on POSIX: a thread_local object's destructor, which runs while the thread's
// other thread-local data is still there (the process's last thread's at exit), so the ring
// gives the segment back from the thread's own state. Thread-local objects end in the reverse
// order of their making: the hook, made on the first claim before anything else the claim sets
// up, ends after them.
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

void ArmThreadEnd(const ThreadEndCalls& calls, void* /*segment: the ring's own state has it*/) {
  threadEnd.end = calls.fromState;
}

void DisarmThreadEnd() {}

}  // namespace korvil_attach::detail
