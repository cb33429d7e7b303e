// The formatted point on several threads beside spdlog's multi-threaded null sink, taken in turn
// by the clock: every thread writes formatted points for one phase of a few milliseconds, then
// logs the same message through spdlog for the next phase, and so on (every other iteration in
// the opposite order); all threads change phase at the same moments of one clock. Each side's
// figure is the wall time of its phases over the messages all threads wrote in them: ns per
// message across all threads, the counters "ours" and "peer"; "ratio" is ours over the peer's in
// the same repetition.
//
// A shared machine takes some of the CPUs the threads run on now and then. Two benchmarks run one
// after the other, even with their repetitions interleaved, meet such load on one side only, and
// the figure of a mutex-bound peer moves with it by a factor of two or more; phases taken in turn
// meet the same load on both sides. A thread that is held up only writes less in its phase: the
// others go on (a barrier at every phase would make each phase as long as its slowest thread).
#include <benchmark/benchmark.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

#include "korvil/korvil_trace.h"

KORVIL_MODULE("tolvane");

namespace {

constexpr int kThreads = 8;
constexpr double kPhaseNs = 4e6;  // one side's phase
constexpr unsigned kBurst = 64;   // messages between two looks at the clock

// Lets threads go on only when all of them have arrived; reusable, one generation per wait.
class SpinBarrier {
 public:
  explicit SpinBarrier(int count) : count_(count) {}

  void Wait() {
    const unsigned generation = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) {
      arrived_.store(0, std::memory_order_relaxed);
      generation_.fetch_add(1, std::memory_order_release);
      return;
    }
    while (generation_.load(std::memory_order_acquire) == generation) std::this_thread::yield();
  }

 private:
  const int count_;
  alignas(64) std::atomic<int> arrived_{0};
  alignas(64) std::atomic<unsigned> generation_{0};
};

void OurBurst(unsigned& id) {
  for (unsigned i = 0; i < kBurst; ++i, ++id)
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "Can't register process id %d (%u)!", static_cast<int>(id),
                      id);
}

void PeerBurst(unsigned& id) {
  static const auto logger = [] {
    auto shared = std::make_shared<spdlog::logger>("bench_mt_in_turn",
                                                   std::make_shared<spdlog::sinks::null_sink_mt>());
    shared->set_level(spdlog::level::info);
    return shared;
  }();
  for (unsigned i = 0; i < kBurst; ++i, ++id)
    logger->error("Can't register process id {} ({})!", static_cast<int>(id), id);
}

double Now() {
  return std::chrono::duration<double, std::nano>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Bursts of one side until the clock reaches `end`; the messages written.
std::uint64_t Until(double end, void (*burst)(unsigned&), unsigned& id) {
  std::uint64_t messages = 0;
  while (Now() < end) {
    burst(id);
    messages += kBurst;
  }
  return messages;
}

void FormattedPointBesideSpdlogMt(benchmark::State& state) {
  static SpinBarrier barrier(kThreads);
  static double origin = 0;
  static std::atomic<std::uint64_t> oursMessages{0};
  static std::atomic<std::uint64_t> peerMessages{0};
  if (state.thread_index() == 0) {
    origin = Now() + 1e6;  // a common start shortly after every thread has arrived
    oursMessages = 0;
    peerMessages = 0;
  }
  barrier.Wait();
  unsigned id = 0;
  std::uint64_t ours = 0;
  std::uint64_t peer = 0;
  double phaseEnd = origin;
  bool peerFirst = false;
  while (Now() < origin) std::this_thread::yield();
  for (auto _ : state) {
    phaseEnd += kPhaseNs;
    (peerFirst ? peer : ours) += Until(phaseEnd, peerFirst ? PeerBurst : OurBurst, id);
    phaseEnd += kPhaseNs;
    (peerFirst ? ours : peer) += Until(phaseEnd, peerFirst ? OurBurst : PeerBurst, id);
    peerFirst = !peerFirst;
  }
  oursMessages.fetch_add(ours);
  peerMessages.fetch_add(peer);
  barrier.Wait();
  if (state.thread_index() == 0) {
    const double phases = static_cast<double>(state.iterations()) * kPhaseNs;
    state.counters["ours"] = phases / static_cast<double>(oursMessages.load());
    state.counters["peer"] = phases / static_cast<double>(peerMessages.load());
    state.counters["ratio"] =
        static_cast<double>(peerMessages.load()) / static_cast<double>(oursMessages.load());
  }
}
BENCHMARK(FormattedPointBesideSpdlogMt)->Threads(kThreads)->UseRealTime();

}  // namespace
