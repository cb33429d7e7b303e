#include "kernel/event.h"

#include <errno.h>
#include <time.h>

namespace kernel {
namespace {

DWORD WaitResult(int error) {
  if (error == 0) return WAIT_OBJECT_0;
  return error == ETIMEDOUT ? WAIT_TIMEOUT : WAIT_FAILED;
}

}  // namespace

timespec MonotonicDeadlineAfter(unsigned long milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

void CreateEvent(Event* event) {
  pthread_mutex_init(&event->mutex, nullptr);
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&event->condition, &attributes);
  pthread_condattr_destroy(&attributes);
  event->signalled = false;
}

BOOL SetEvent(Event* event) {
  pthread_mutex_lock(&event->mutex);
  event->signalled = true;
  pthread_cond_broadcast(&event->condition);
  pthread_mutex_unlock(&event->mutex);
  return TRUE;
}

DWORD WaitForSingleObject(Event* event, DWORD milliseconds) {
  const timespec deadline = MonotonicDeadlineAfter(milliseconds);
  pthread_mutex_lock(&event->mutex);
  int error = 0;
  while (!event->signalled && error == 0)
    error = pthread_cond_timedwait(&event->condition, &event->mutex, &deadline);
  const bool signalled = event->signalled;
  pthread_mutex_unlock(&event->mutex);
  return signalled ? WAIT_OBJECT_0 : WaitResult(error);
}

DWORD WaitForSingleObject(pthread_t thread, DWORD milliseconds) {
  // On the monotonic clock, so that a step of the wall clock neither lengthens nor ends the wait:
  // the join is tried every millisecond until the deadline (a timed join would count on the wall
  // clock, and the monotonic one is not known to every thread checker).
  const timespec deadline = MonotonicDeadlineAfter(milliseconds);
  constexpr timespec kPause = {0, 1000000L};
  for (;;) {
    const int error = pthread_tryjoin_np(thread, nullptr);
    if (error != EBUSY) return WaitResult(error);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec > deadline.tv_sec ||
        (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
      return WAIT_TIMEOUT;
    clock_nanosleep(CLOCK_MONOTONIC, 0, &kPause, nullptr);
  }
}

}  // namespace kernel
