// An entry's time is fixed when it is written: it lies within the write, reads the same at every
// read, and a thread's times never run backwards.
#include "korvil/korvil_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "korvil/korvil_bump.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/trace_capture.h"

KORVIL_MODULE("tolvane");

namespace {

using korvil_attach::layout::MonotonicNs;
using tolvane::test::TraceCapture;

// Longer than the ticker's period by far, even on a loaded machine: the tick has moved since
// anything written before it.
void Quiet() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

TEST(KorvilEntryTime, AWriterThatWritesAndIdlesKeepsTheTimeOfItsWrite) {
  TraceCapture trace;
  KORVIL_TRACE(KORVIL_LEVEL_INF, "warm up");  // the thread has its segment
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    trace.Restart();
    Quiet();
    const std::uint64_t before = MonotonicNs();
    KORVIL_TRACE(KORVIL_LEVEL_INF, "idle write %d", round);
    const std::uint64_t after = MonotonicNs();
    const std::vector<korvil_attach::Record> first = trace.Records();
    ASSERT_EQ(first.size(), 1u);
    Quiet();
    const std::vector<korvil_attach::Record> second = trace.Records();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(first[0].timeNs, second[0].timeNs);
    EXPECT_GE(first[0].timeNs, before);
    EXPECT_LE(first[0].timeNs, after);
  }
}

// The threads wait for each other, so that a quiet stretch is the whole process's: the ticker
// dozes in it, and the first entry after it marks its own time. (A quiet stretch of one thread
// while others write keeps the ticker ticking, and a busy machine may hold the ticker back:
// then the time is the last tick's, within the bound but not within the write.)
class Rendezvous {
 public:
  explicit Rendezvous(int count) : count_(count) {}
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int round = round_;
    if (++waiting_ == count_) {
      waiting_ = 0;
      ++round_;
      all_.notify_all();
    } else {
      all_.wait(lock, [&] { return round_ != round; });
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  const int count_;
  int waiting_ = 0;
  int round_ = 0;
};

TEST(KorvilEntryTime, TimesOfEachThreadNeverRunBackwardsAndFollowItsWrites) {
  constexpr int kThreads = 4, kPerThread = 3000, kQuietEvery = 600;
  TraceCapture trace;
  Rendezvous rendezvous(kThreads);
  struct Written {
    std::vector<std::uint64_t> before, after;
    unsigned writer = 0;
  };
  std::vector<Written> written(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &written, &rendezvous] {
      Written& w = written[t];
      for (int i = 0; i < kPerThread; ++i) {
        if (i % kQuietEvery == 0) {
          rendezvous.Wait();
          Quiet();
        }
        w.before.push_back(MonotonicNs());
        KORVIL_TRACE(KORVIL_LEVEL_INF, "thread %d entry %d", t, i);
        w.after.push_back(MonotonicNs());
      }
    });
  for (std::thread& t : threads) t.join();

  std::map<std::uint32_t, std::vector<const korvil_attach::Record*>> byThread;  // by argument
  const std::vector<korvil_attach::Record> records = trace.Records();
  ASSERT_EQ(records.size(), std::size_t{kThreads} * kPerThread);
  for (const korvil_attach::Record& r : records) {
    std::uint32_t thread = 0;
    std::memcpy(&thread, r.raw.data() + 16, sizeof thread);
    byThread[thread].push_back(&r);
  }
  ASSERT_EQ(byThread.size(), std::size_t{kThreads});
  for (auto& [t, mine] : byThread) {
    SCOPED_TRACE(t);
    ASSERT_EQ(mine.size(), std::size_t{kPerThread});
    const Written& w = written[t];
    for (int i = 0; i < kPerThread; ++i) {
      // Written in this order, and never shown later than the write's end.
      ASSERT_LE(mine[i]->timeNs, w.after[i]) << i;
      if (i != 0) {
        ASSERT_GE(mine[i]->timeNs, mine[i - 1]->timeNs) << i;
      }
      // The first write after the process's quiet stretch marks its own time.
      if (i % kQuietEvery == 0) {
        EXPECT_GE(mine[i]->timeNs, w.before[i]) << i;
      }
    }
  }
}

// The tick runs through every value of its word and wraps: a new thread's window (empty, its
// tick 0) must find no room whatever the tick reads, and a thread that writes across the wrap
// keeps its times in order.
TEST(KorvilEntryTime, WritersKeepWritingWhileTheTickWraps) {
  TraceCapture trace;
  std::uint32_t* const tick = korvil_bump_tick();
  for (const std::uint32_t start : {0xFFFFFFFEu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    trace.Restart();
    __atomic_store_n(tick, start, __ATOMIC_RELAXED);
    std::uint64_t after = 0;
    std::thread writer([&] {
      for (int i = 0; i < 4; ++i) {
        KORVIL_TRACE(KORVIL_LEVEL_INF, "across the wrap %d", i);
        Quiet();
      }
      after = MonotonicNs();
    });
    writer.join();
    const std::vector<korvil_attach::Record> records = trace.Records();
    ASSERT_EQ(records.size(), 4u);
    for (std::size_t i = 1; i < records.size(); ++i)
      EXPECT_GE(records[i].timeNs, records[i - 1].timeNs) << i;
    EXPECT_LE(records.back().timeNs, after);
  }
}

}  // namespace
