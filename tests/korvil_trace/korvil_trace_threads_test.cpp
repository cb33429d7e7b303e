/*
 * Runs many threads through the same trace points, text pool and ring, then joins them and checks
 * the entries they left. Reading starts only after the joins, so the results are complete and
 * don't depend on timing. Threads put their number and a counter into the text, which lets the
 * checks find a lost, doubled or misplaced entry. The pool's in-use marks and the message count
 * are global, so tests compare with a value taken at the start or check that all buffers came
 * back.
 */
#include "korvil/korvil_trace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"
#include "test_support/trace_capture.h"

KORVIL_MODULE("tolvane");

namespace {

using ::testing::ElementsAre;
using tolvane::test::TraceCapture;

// The macro stands in a function of its own so that the threads share one point record. A macro at
// each call site would give each site its own point.
void WriteShared(int thread) { KORVIL_TRACE(KORVIL_LEVEL_INF, "shared %d", thread); }

TEST(KorvilTraceThreads, SixteenThreadsRegisterOnePointOnce) {
  TraceCapture trace;
  const std::uint16_t messages = korvil_state.header->messageCount;
  std::atomic<int> waiting{16};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t)
    threads.emplace_back([&, t] {
      // Each thread counts itself in and spins until the last has arrived, so that the first
      // writes meet the unregistered point at nearly the same time.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      WriteShared(t);
    });
  for (auto& thread : threads) thread.join();
  // One new message entry, however many threads found the point unregistered.
  EXPECT_EQ(korvil_state.header->messageCount, messages + 1);
  const auto records = trace.Records();
  ASSERT_EQ(records.size(), 16u);
  std::set<std::string> texts;
  for (const auto& record : records) {
    EXPECT_EQ(record.index, messages + 1);
    texts.insert(record.text);
  }
  // Threads that lost the race to register must still have written their entry, under the same
  // index as the winner.
  EXPECT_EQ(texts.size(), 16u);
}

TEST(KorvilTraceThreads, WritersAtOnceKeepEveryEntryInTheirOrder) {
  TraceCapture trace;
  // The ring has to hold all of it: 40000 entries of 16 + 8 bytes are 960000 bytes. If older
  // entries were overwritten, a thread's first number would no longer be 0.
  constexpr int kThreads = 8, kEntries = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEntries; ++i) KORVIL_TRACE(KORVIL_LEVEL_INF, "%d:%d", t, i);
    });
  for (auto& thread : threads) thread.join();
  std::map<int, int> next;
  for (const auto& record : trace.Records()) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(record.text.c_str(), "%d:%d", &t, &i), 2) << record.text;
    EXPECT_EQ(i, next[t]) << "thread " << t;
    // Goes on from the number found, so a gap is reported once: after 4 comes 7, which fails, and
    // then 8 is expected.
    next[t] = i + 1;
  }
  ASSERT_EQ(next.size(), std::size_t{kThreads});
  for (const auto& [t, count] : next) EXPECT_EQ(count, kEntries) << "thread " << t;
  EXPECT_EQ(korvil_attach::Counts().refused, 0u);
}

TEST(KorvilTraceThreads, WhatAThreadWroteIsReadBetweenWhatCameBeforeAndAfterIt) {
  TraceCapture trace;
  KORVIL_TRACE(KORVIL_LEVEL_INF, "before");
  std::thread([] {
    KORVIL_TRACE(KORVIL_LEVEL_INF, "inside");
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%s", "formatted inside");
  }).join();
  // The main thread writes both the first and the last entry, so a reader that returned entries
  // thread by thread would put this one too early.
  KORVIL_TRACE(KORVIL_LEVEL_INF, "after");
  EXPECT_THAT(trace.Texts(), ElementsAre("before", "inside", "formatted inside", "after"));
}

TEST(KorvilTraceThreads, TextPoolAndLocksServeThreadsAtOnce) {
  TraceCapture trace;
  constexpr int kThreads = 8, kTexts = 500;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTexts; ++i) {
        KorvilText* text = korvil_format("%d/%d", t, i);
        // Eight threads compete for fewer buffers, so a null here is expected. It is counted and
        // the text skipped, and the sum below accounts for it.
        if (text == nullptr) {
          refused.fetch_add(1);
          continue;
        }
        // Static, so the threads share this point too and race to register it.
        static KorvilTracePoint point = {&korvil_module_,
                                         __FILE__,
                                         KorvilMessage(KORVIL_MESSAGE_TEXT),
                                         0,
                                         1,
                                         0,
                                         KORVIL_LEVEL_INF,
                                         KORVIL_KIND_MESSAGE_NUMBER};
        korvil_trace_text(&point, 0, text);
      }
    });
  for (auto& thread : threads) thread.join();
  // Every text handed out was written whole: no buffer was handed out twice.
  std::set<std::string> texts;
  for (const auto& record : trace.Records()) EXPECT_TRUE(texts.insert(record.text).second);
  // Written and refused texts must add up to 8 * 500 = 4000.
  EXPECT_EQ(texts.size() + refused.load(), std::size_t{kThreads * kTexts});
  for (std::size_t i = 0; i < KORVIL_POOL_SIZE; ++i) EXPECT_EQ(korvil_state.poolInUse[i], 0);
}

// More threads than the pool has buffers: every formatted point is still written.
TEST(KorvilTraceThreads, SixteenThreadsOfFormattedPointsAreAllReadBack) {
  TraceCapture trace;
  // The counters may not start at zero, so only their change during the test is checked.
  const auto before = korvil_attach::Counts();
  constexpr int kThreads = 16, kTexts = 500;
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // Unlike a direct korvil_format call, which returns null when the pool is empty, the macro
      // must deliver its text even then, so all 8000 are expected below.
      for (int i = 0; i < kTexts; ++i) KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "%d/%d %s", t, i, "x");
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> texts;
  for (const auto& record : trace.Records()) EXPECT_TRUE(texts.insert(record.text).second);
  const auto after = korvil_attach::Counts();
  EXPECT_EQ(after.refused, before.refused);
  EXPECT_EQ(after.overwritten, before.overwritten);
  EXPECT_EQ(texts.size(), std::size_t{kThreads * kTexts});
  EXPECT_EQ(texts.count("15/499 x"), 1u);
  for (std::size_t i = 0; i < KORVIL_POOL_SIZE; ++i) EXPECT_EQ(korvil_state.poolInUse[i], 0);
  // Clear marks alone don't prove that the buffers can be handed out again, so the test takes them
  // all once more.
  KorvilText* held[KORVIL_POOL_SIZE];
  for (auto& text : held) {
    text = korvil_format("held");
    EXPECT_NE(text, nullptr) << "the pool is whole";
  }
  EXPECT_EQ(korvil_format("fifth"), nullptr);
  KorvilTracePoint point = {&korvil_module_,
                            __FILE__,
                            KorvilMessage(KORVIL_MESSAGE_TEXT),
                            0,
                            1,
                            0,
                            KORVIL_LEVEL_INF,
                            KORVIL_KIND_MESSAGE_NUMBER};
  // Writing the held texts returns their buffers, which leaves the pool full for whatever test
  // runs next.
  for (KorvilText* text : held) korvil_trace_text(&point, 0, text);
}

}  // namespace
