// A detached thread on POSIX, with every signal blocked: the process's signals stay with its own
// threads.
#include <pthread.h>
#include <signal.h>

#include "korvil_ticker.h"

namespace korvil_attach::detail {
namespace {

void* Run(void* main) {
  reinterpret_cast<void (*)()>(main)();
  return nullptr;
}

}  // namespace

bool StartDetachedThread(void (*main)()) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t thread;
  const bool started =
      pthread_create(&thread, &attributes, Run, reinterpret_cast<void*>(main)) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  pthread_attr_destroy(&attributes);
  return started;
}

}  // namespace korvil_attach::detail
