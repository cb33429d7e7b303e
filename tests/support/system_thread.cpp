/*
 * Runs a function on a thread made with pthread_create and joins it before returning.
 */
#include "test_support/system_thread.h"

#include <pthread.h>

namespace tolvane::test {
namespace {

struct Start {
  void (*body)(void*);
  void* argument;
};

void* Run(void* start) {
  const Start& s = *static_cast<Start*>(start);
  s.body(s.argument);
  return nullptr;
}

}  // namespace

bool RunOnSystemThread(void (*body)(void*), void* argument) {
  // May live on this stack, since the join below outlasts the thread's use of it.
  Start start{body, argument};
  pthread_t thread;
  if (pthread_create(&thread, nullptr, Run, &start) != 0) return false;
  return pthread_join(thread, nullptr) == 0;
}

}  // namespace tolvane::test
