#include "korvil_ticker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "korvil/korvil_buffer_format.h"

namespace korvil_attach::detail {
namespace {

// Ticking costs a wake-up a tick, a mark of its own a clock read an entry: the ticker ticks
// while the process marks at least kBusyMarksPerMs a millisecond, and dozes otherwise, looking
// every kSampleMs (every kIdleMs once none came) how many marks came. While it dozes each writer
// moves the tick itself at its mark, so each entry gets a mark of its own, until one that marks
// fast wakes it (HurryTicker). Awake, it dozes after a tick without a mark, and once every
// kSampleEveryTicks to sample the rate again, first for a tick only.
constexpr unsigned kSampleMs = 50;
constexpr unsigned kIdleMs = 100;
constexpr std::uint64_t kBusyMarksPerMs = 10;
constexpr unsigned kSampleEveryTicks = 1000;

struct Ticker {
  std::mutex mutex;
  std::condition_variable wake;  // the stop
  std::uint32_t* tick = nullptr;
  std::uint32_t running = 0;  // 1 from the start until the stop (0 in a forked child)
  std::uint32_t awake = 0;    // 0 while it dozes
  std::uint64_t marks = 0;    // time marks this process's writers dropped
  std::uint32_t hurry = 0;    // a writer asked it to tick (HurryTicker)
  bool stop = false;          // under the mutex
  bool ended = false;         // under the mutex
};
Ticker ticker;

std::uint64_t Marks() { return __atomic_load_n(&ticker.marks, __ATOMIC_SEQ_CST); }
void Tick() { __atomic_fetch_add(ticker.tick, 1u, __ATOMIC_RELAXED); }

// Ticks until a tick passes without a mark or the time to sample has come.
void Awake(std::unique_lock<std::mutex>& lock) {
  __atomic_store_n(&ticker.awake, 1u, __ATOMIC_SEQ_CST);
  __atomic_store_n(&ticker.hurry, 0u, __ATOMIC_SEQ_CST);
  for (unsigned ticks = 0; !ticker.stop && ticks < kSampleEveryTicks; ++ticks) {
    Tick();
    const std::uint64_t seen = Marks();
    ticker.wake.wait_for(lock, std::chrono::milliseconds(KORVIL_TICK_MS));
    if (Marks() == seen) break;
  }
}

// Dozes until the marks come fast enough to tick for.
void Doze(std::unique_lock<std::mutex>& lock) {
  __atomic_store_n(&ticker.awake, 0u, __ATOMIC_SEQ_CST);
  // A writer that marked before it saw the ticker doze finds the tick moved at its next entry.
  Tick();
  // A first look after one tick: a process that writes fast marks every entry for no longer.
  unsigned step = KORVIL_TICK_MS;
  while (!ticker.stop) {
    const std::uint64_t before = Marks();
    if (ticker.wake.wait_for(lock, std::chrono::milliseconds(step), [] {
          return ticker.stop || __atomic_load_n(&ticker.hurry, __ATOMIC_SEQ_CST) != 0;
        }))
      return;
    const std::uint64_t came = Marks() - before;
    if (came >= kBusyMarksPerMs * step) return;
    step = came == 0 ? kIdleMs : kSampleMs;
  }
}

void TickerMain() {
  std::unique_lock<std::mutex> lock(ticker.mutex);
  while (!ticker.stop) {
    Awake(lock);
    if (!ticker.stop) Doze(lock);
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
  // Awake from the start: the thread ticks first.
  __atomic_store_n(&ticker.awake, 1u, __ATOMIC_SEQ_CST);
  __atomic_store_n(&ticker.running, 1u, __ATOMIC_RELEASE);
  if (!StartDetachedThread(TickerMain)) __atomic_store_n(&ticker.running, 0u, __ATOMIC_RELEASE);
}

bool NoteTimeMark() {
  if (__atomic_load_n(&ticker.running, __ATOMIC_ACQUIRE) == 0) return false;
  __atomic_fetch_add(&ticker.marks, 1u, __ATOMIC_SEQ_CST);
  return __atomic_load_n(&ticker.awake, __ATOMIC_SEQ_CST) != 0;
}

void HurryTicker() {
  std::uint32_t idle = 0;
  if (__atomic_load_n(&ticker.running, __ATOMIC_ACQUIRE) == 0 ||
      !__atomic_compare_exchange_n(&ticker.hurry, &idle, 1u, false, __ATOMIC_SEQ_CST,
                                   __ATOMIC_SEQ_CST))
    return;
  std::lock_guard<std::mutex> guard(ticker.mutex);
  ticker.wake.notify_all();
}

void ForgetTickerInChild() {
  // The mutex may have been held by the parent's ticker at the fork: the child never takes it.
  __atomic_store_n(&ticker.running, 0u, __ATOMIC_RELEASE);
}

}  // namespace korvil_attach::detail
