// The threads of the trace instance: thread slots, and the trace thread the exit sequence stops.
#include "korvil/korvil_instance.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <vector>

#include "kernel/event.h"
#include "korvil/korvil_exit.h"
#include "korvil/korvil_state.h"

namespace {

// The threads of this process take slots 1..64; the main thread took 1 at load.
TEST(ThreadSlots, SixtyFifthThreadGetsSlotZeroAndAFreedSlotIsReused) {
  // The loop below relies on this: with slot 1 held by the main thread, workers can only get 2 to
  // 64.
  ASSERT_EQ(korvil_thread_slot(), 1u);
  struct Worker {
    pthread_t thread;
    // 99 lies outside 0..64, so a worker that never stored its slot fails the checks instead of
    // passing as slot 0.
    unsigned slot = 99;
    kernel::Event ready, release;
  };
  auto start = [](Worker& w) {
    kernel::CreateEvent(&w.ready);
    kernel::CreateEvent(&w.release);
    // The thread keeps a pointer to w, so the Worker must stay at the same address until it is
    // joined.
    pthread_create(
        &w.thread, nullptr,
        [](void* arg) -> void* {
          auto* self = static_cast<Worker*>(arg);
          self->slot = korvil_thread_slot();
          kernel::SetEvent(&self->ready);
          kernel::WaitForSingleObject(&self->release, 60000);
          return nullptr;
        },
        &w);
    // Callers read w.slot right after start returns; this wait makes sure the worker has written
    // it by then.
    EXPECT_EQ(kernel::WaitForSingleObject(&w.ready, 10000), kernel::WAIT_OBJECT_0);
  };
  auto finish = [](Worker& w) {
    kernel::SetEvent(&w.release);
    // A slot comes back when its thread ends, so the join is needed before slots() can show it as
    // free.
    pthread_join(w.thread, nullptr);
  };
  auto slots = [] {
    pthread_mutex_lock(&korvil_instance.slotLock);
    const std::uint64_t taken = korvil_instance.threadSlots;
    pthread_mutex_unlock(&korvil_instance.slotLock);
    return taken;
  };

  // Sized once and never grown, because running threads point into it.
  std::vector<Worker> workers(65);
  for (unsigned i = 0; i < 63; ++i) {
    start(workers[i]);
    // Worker 0 gets slot 2 and worker 62 gets slot 64, which fills the mask.
    EXPECT_EQ(workers[i].slot, i + 2);
  }
  EXPECT_EQ(slots(), ~std::uint64_t{0});
  start(workers[63]);
  EXPECT_EQ(workers[63].slot, 0u);

  finish(workers[20]);  // slot 22
  finish(workers[63]);  // slot 0: nothing to give back
  // Slot n is bit n - 1, so slot 22 leaves bit 21 clear; the worker with slot 0 changes no bit.
  EXPECT_EQ(slots(), ~(std::uint64_t{1} << 21));
  start(workers[64]);
  EXPECT_EQ(workers[64].slot, 22u);
  // Workers 20 and 63 are already joined, and joining a thread twice is undefined.
  for (unsigned i = 0; i < 65; ++i)
    if (i != 20 && i != 63) finish(workers[i]);
  EXPECT_EQ(slots(), std::uint64_t{1});
}

// Runs the exit sequence in the calling thread, so the caller can time it and look at the state
// afterwards.
void ProcessDetach() { korvil_startup_callback(nullptr, KORVIL_REASON_PROCESS_DETACH, nullptr); }

// An attach step's trace thread: woken, waited for up to 500 ms, joined when it ends.
TEST(ExitSequence, StopsTheTraceThread) {
  struct Thread {
    KorvilTraceThread handle;
    kernel::Event wake, release;
    bool obeys;
  };
  const struct {
    const char* what;
    bool obeys, stoppedByItself;
    // An exit with nothing attached counts two points; a trace thread adds two, or just one when
    // threadStopped is already set.
    unsigned points;
  } cases[] = {
      {"ends when woken", true, false, 4},
      {"does not end", false, false, 4},
      {"does not end, stopped by itself", false, true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Thread t;
    t.obeys = c.obeys;
    kernel::CreateEvent(&t.wake);
    kernel::CreateEvent(&t.release);
    ASSERT_EQ(
        pthread_create(
            &t.handle.thread, nullptr,
            [](void* arg) -> void* {
              auto* self = static_cast<Thread*>(arg);
              // A timeout only starts another wait, so the thread gets past here on the wake event
              // alone.
              while (kernel::WaitForSingleObject(&self->wake, 60000) != kernel::WAIT_OBJECT_0) {
              }
              if (!self->obeys) kernel::WaitForSingleObject(&self->release, 60000);
              return nullptr;
            },
            &t),
        0);
    korvil_instance.traceThread = &t.handle;
    korvil_instance.wakeEvent = &t.wake;
    // Cleared in each round, so the 1 checked below was set by this round's exit sequence.
    korvil_instance.terminateRequest = 0;
    korvil_instance.threadStopped = c.stoppedByItself ? 1 : 0;
    const std::uint32_t before = korvil_state.pointsBeforeInit;
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    ProcessDetach();
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanosecond part may be negative: from 10.9 s to 11.4 s gives 1 + (-0.5) = 0.5.
    const double waited = static_cast<double>(end.tv_sec - start.tv_sec) +
                          static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    EXPECT_EQ(korvil_state.pointsBeforeInit - before, c.points);
    EXPECT_EQ(korvil_instance.terminateRequest, 1);
    if (c.obeys) {
      EXPECT_EQ(korvil_instance.traceThread, nullptr);  // joined by the exit sequence
    } else {
      EXPECT_EQ(korvil_instance.traceThread, &t.handle);
      // Slightly under the 500 ms limit, to leave room for timer inaccuracy.
      EXPECT_GE(waited, 0.45);
      kernel::SetEvent(&t.release);
      // The thread still uses t, which lives on this round's stack, so it has to end before the
      // round does.
      pthread_join(t.handle.thread, nullptr);
    }
  }
  // The last t is gone, so the global instance must not keep pointers into it.
  korvil_instance.traceThread = nullptr;
  korvil_instance.wakeEvent = nullptr;
}

}  // namespace
