/*
 * Starts a joinable pthread that inherits a fully blocked signal mask from its caller.
 */
#include "korvil_trace_thread.h"

#include <pthread.h>
#include <signal.h>

namespace korvil_attach::detail {

bool StartTraceThread(KorvilTraceThread& thread, void* (*main)(void*), void* context) {
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&thread.thread, nullptr, main, context) == 0;
  // Restored even when pthread_create failed, so the caller keeps its own mask.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return started;
}

}  // namespace korvil_attach::detail
