#include "korvil_ticker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "korvil/korvil_buffer_format.h"

namespace korvil_attach::detail {
namespace {

struct Ticker {
  std::mutex mutex;
  std::condition_variable wake;  // a mark after the ticker went to sleep, or the stop
  std::uint32_t* tick = nullptr;
  std::uint32_t running = 0;  // 1 from the start until the stop (0 in a forked child)
  std::uint32_t awake = 0;    // 0 while it sleeps until the next mark
  std::uint64_t marks = 0;    // time marks this process's writers dropped
  bool stop = false;          // under the mutex
  bool ended = false;         // under the mutex
};
Ticker ticker;

void TickerMain() {
  std::unique_lock<std::mutex> lock(ticker.mutex);
  while (!ticker.stop) {
    __atomic_fetch_add(ticker.tick, 1u, __ATOMIC_RELAXED);
    const std::uint64_t seen = __atomic_load_n(&ticker.marks, __ATOMIC_SEQ_CST);
    ticker.wake.wait_for(lock, std::chrono::milliseconds(KORVIL_TICK_MS));
    if (ticker.stop || __atomic_load_n(&ticker.marks, __ATOMIC_SEQ_CST) != seen) continue;
    // No thread wrote after the tick moved: sleep until the next mark. A writer that marks
    // after `awake` is cleared wakes the ticker; one that marked before is seen here.
    __atomic_store_n(&ticker.awake, 0u, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&ticker.marks, __ATOMIC_SEQ_CST) != seen) {
      __atomic_store_n(&ticker.awake, 1u, __ATOMIC_SEQ_CST);
      continue;
    }
    ticker.wake.wait(
        lock, [] { return ticker.stop || __atomic_load_n(&ticker.awake, __ATOMIC_SEQ_CST) != 0; });
  }
  ticker.ended = true;
  ticker.wake.notify_all();
}

// Stops the ticker when the attach step is unloaded (at the process's exit), before the
// objects it uses go; it is given a moment to end, as the exit sequence gives its trace thread.
struct StopAtUnload {
  ~StopAtUnload() {
    if (__atomic_load_n(&ticker.running, __ATOMIC_ACQUIRE) == 0) return;
    __atomic_store_n(&ticker.running, 0u, __ATOMIC_RELEASE);
    std::unique_lock<std::mutex> lock(ticker.mutex);
    ticker.stop = true;
    ticker.wake.notify_all();
    ticker.wake.wait_for(lock, std::chrono::milliseconds(500), [] { return ticker.ended; });
  }
};
StopAtUnload stopAtUnload;

}  // namespace

void StartTicker(std::uint32_t* tick) {
  if (ticker.tick != nullptr) return;
  ticker.tick = tick;
  __atomic_store_n(&ticker.awake, 1u, __ATOMIC_SEQ_CST);
  __atomic_store_n(&ticker.running, 1u, __ATOMIC_RELEASE);
  if (!StartDetachedThread(TickerMain)) __atomic_store_n(&ticker.running, 0u, __ATOMIC_RELEASE);
}

bool NoteTimeMark() {
  if (__atomic_load_n(&ticker.running, __ATOMIC_ACQUIRE) == 0) return false;
  __atomic_fetch_add(&ticker.marks, 1u, __ATOMIC_SEQ_CST);
  std::uint32_t asleep = 0;
  if (__atomic_load_n(&ticker.awake, __ATOMIC_SEQ_CST) == 0 &&
      __atomic_compare_exchange_n(&ticker.awake, &asleep, 1u, false, __ATOMIC_SEQ_CST,
                                  __ATOMIC_SEQ_CST)) {
    std::lock_guard<std::mutex> guard(ticker.mutex);
    ticker.wake.notify_all();
  }
  return true;
}

void ForgetTickerInChild() {
  // The mutex may have been held by the parent's ticker at the fork: the child never takes it.
  __atomic_store_n(&ticker.running, 0u, __ATOMIC_RELEASE);
}

}  // namespace korvil_attach::detail
