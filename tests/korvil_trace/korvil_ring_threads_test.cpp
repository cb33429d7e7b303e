// The entry ring under load: more writer threads than segments, coming and going, and a reader
// that reads while writers wrap the ring.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "test_support/own_process.h"
#include "test_support/system_thread.h"

KORVIL_MODULE("tolvane");

namespace {

constexpr std::size_t kSegment = 4096;

void WriteValue(int thread, int i) { KORVIL_TRACE(KORVIL_LEVEL_INF, "w %d %d", thread, i); }

struct Wave {
  int threads;
  int waves;
  int writes;  // per thread
};

// Waves of threads that all hold the ring at once (each writes once, and waits for the others
// before it writes the rest), then end; what was read back, overwritten and refused adds up to
// what was written (the one write before the waves included), and each thread's entries keep
// their order.
void WriteInWaves(const Wave& wave, korvil_attach::AllocatorCounts* counts) {
  std::atomic<int> waiting{0};
  for (int w = 0; w < wave.waves; ++w) {
    waiting = wave.threads;
    std::vector<std::thread> threads;
    for (int t = 0; t < wave.threads; ++t)
      threads.emplace_back([&, id = w * wave.threads + t] {
        WriteValue(id, 0);
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        for (int i = 1; i < wave.writes; ++i) WriteValue(id, i);
      });
    for (auto& thread : threads) thread.join();
  }
  *counts = korvil_attach::Counts();
  std::map<int, int> last;
  std::uint64_t read = 0;
  for (const auto& record : korvil_attach::ReadSince(korvil_attach::Mark{})) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(record.text.c_str(), "w %d %d", &t, &i), 2) << record.text;
    ++read;
    auto at = last.find(t);
    EXPECT_TRUE(at == last.end() || at->second < i) << "thread " << t;
    last[t] = i;
  }
  const std::uint64_t writes = std::uint64_t(wave.threads) * wave.waves * wave.writes + 1;
  EXPECT_EQ(read + counts->overwritten + counts->refused, writes)
      << "read " << read << ", overwritten " << counts->overwritten << ", refused "
      << counts->refused;
}

korvil_attach::Options SmallRing(std::size_t segments, std::size_t maxSegments) {
  korvil_attach::Options options;
  options.segmentBytes = kSegment;
  options.ringBytes = segments * kSegment;
  options.maxRingBytes = maxSegments * kSegment;
  return options;
}

TEST(KorvilRingThreads, RingGrowsForFourTimesAsManyWritersAsSegments) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(16, 16 * 8));
  WriteValue(-1, 0);
  korvil_attach::AllocatorCounts counts;
  WriteInWaves({64, 4, 400}, &counts);
  EXPECT_EQ(counts.refused, 0u) << "a segment is refused only when none is free";
  EXPECT_GT(counts.overwritten, 0u) << "the waves wrap the ring";
}

TEST(KorvilRingThreads, RingAtItsLargestRefusesOnlyWhatFindsNoSegment) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(16, 16));
  WriteValue(-1, 0);
  korvil_attach::AllocatorCounts counts;
  WriteInWaves({64, 4, 400}, &counts);
  EXPECT_GT(counts.refused, 0u) << "64 writers at once, 16 segments";
  EXPECT_LT(counts.refused, 64u * 4 * 400) << "threads that end give their segments back";
}

// A ring of two segments: the first thread holds one, so each of the others must give the second
// back at its end for the next one to get it.
TEST(KorvilRingThreads, SystemThreadsGiveTheirSegmentsBackAtTheirEnd) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(2, 2));
  WriteValue(-1, 0);
  for (int t = 0; t < 8; ++t)
    ASSERT_TRUE(tolvane::test::RunOnSystemThread(
        [](void* id) { WriteValue(*static_cast<int*>(id), 0); }, &t));
  EXPECT_EQ(korvil_attach::Counts().refused, 0u);
}

// A thread_local object that writes when its thread ends. On Windows part of the thread's own
// trace state may be freed before such destructors run (the ring's part is emulated TLS), so its
// write may start the thread's writing afresh in another segment; the one it held is given back
// then, and the new one at the thread's end.
struct WritesAtThreadEnd {
  int id = 0;
  ~WritesAtThreadEnd() { WriteValue(id, 1); }
};
thread_local WritesAtThreadEnd writesAtThreadEnd;

TEST(KorvilRingThreads, WriteFromAThreadLocalDestructorLosesNoSegment) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(3, 3));
  WriteValue(-1, 0);
  for (int t = 0; t < 8; ++t)
    std::thread([t] {
      WriteValue(t, 0);
      writesAtThreadEnd.id = t;
    }).join();
  const korvil_attach::AllocatorCounts counts = korvil_attach::Counts();
  EXPECT_EQ(counts.refused, 0u);
  EXPECT_EQ(korvil_attach::ReadSince(korvil_attach::Mark{}).size() + counts.overwritten, 17u)
      << "every segment given back counts what it held";
}

// The thread that ends the process gives its segment back before the exit handlers registered
// ahead of its first entry: a thread writing from such a handler gets the ring's only segment.
bool checkAtExit = false;

void WriteAfterTheLastThreadsEnd() {
  if (!checkAtExit) return;
  std::thread([] { WriteValue(-3, 0); }).join();
  if (korvil_attach::Counts().refused != 1) {
    std::fputs("the ring's only segment was still held at the end of the process\n", stderr);
    std::fflush(stderr);
    std::_Exit(3);
  }
}

TEST(KorvilRingThreads, ThreadThatEndsTheProcessGivesItsSegmentBack) {
  std::atexit(WriteAfterTheLastThreadsEnd);
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(1, 1));
  WriteValue(-1, 0);
  std::thread([] { WriteValue(-2, 0); }).join();
  ASSERT_EQ(korvil_attach::Counts().refused, 1u) << "the only segment is held meanwhile";
  checkAtExit = true;
}

// Both kinds of entry carry their content twice, so that a record cut or mixed from two entries
// shows.
void WritePair(unsigned value) {
  KORVIL_TRACE(KORVIL_LEVEL_INF, "v %u %u", value, ~value);
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "t %u %s %u", value, "0123456789abcdef", value);
}

bool Whole(const korvil_attach::Record& record) {
  unsigned a = 0, b = 0;
  char middle[32] = {};
  if (std::sscanf(record.text.c_str(), "v %u %u", &a, &b) == 2) return b == ~a;
  if (std::sscanf(record.text.c_str(), "t %u %31s %u", &a, middle, &b) == 3)
    return a == b && std::string(middle) == "0123456789abcdef" &&
           record.text == "t " + std::to_string(a) + " 0123456789abcdef " + std::to_string(a);
  return false;
}

TEST(KorvilRingThreads, ReaderWhileWritersWrapTheRingReturnsNoTornRecord) {
  TOLVANE_ATTACH_IN_OWN_PROCESS(SmallRing(64, 64));
  WritePair(0);  // registers both points before the reader starts
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (unsigned t = 0; t < 20; ++t)
    writers.emplace_back([&, t] {
      for (unsigned i = 0; !stop.load(std::memory_order_relaxed); ++i) WritePair(t << 24 | i);
    });
  std::size_t reads = 0, records = 0, torn = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (std::chrono::steady_clock::now() < until || reads < 20) {
    for (const auto& record : korvil_attach::ReadSince(korvil_attach::Mark{})) {
      ++records;
      if (!Whole(record) && ++torn <= 5) ADD_FAILURE() << "torn record: " << record.text;
    }
    ++reads;
  }
  stop = true;
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(torn, 0u) << "of " << records << " records in " << reads << " reads";
  EXPECT_GT(korvil_attach::Counts().overwritten, 0u) << "the writers wrapped the ring";
}

}  // namespace
