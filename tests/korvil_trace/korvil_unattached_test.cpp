/*
 * Checks that trace calls made while nothing is attached only raise a counter. One thread holds
 * the trace locks while another writes points in several ways, and afterwards the modules, points,
 * pool and header must be untouched. The count is exact, so the process must not have attached or
 * traced before.
 */
#include "korvil/korvil_trace.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <future>

#include "korvil/korvil_instance.h"
#include "korvil/korvil_lock.h"
#include "korvil/korvil_state.h"

KORVIL_MODULE("tolvane");

namespace {

// Holds all seven trace locks on a thread of its own until released.
class AllLocksHeld {
 public:
  // Returns only when the locks are held, so points started afterwards are sure to meet them. The
  // same thread locks and unlocks, as a pthread mutex requires.
  AllLocksHeld() {
    holder_ = std::thread([this] {
      for (auto& section : korvil_instance.lockSection) pthread_mutex_lock(&section);
      held_.set_value();
      release_.get_future().wait();
      for (auto& section : korvil_instance.lockSection) pthread_mutex_unlock(&section);
    });
    held_.get_future().wait();
  }
  ~AllLocksHeld() {
    release_.set_value();
    // The thread uses both promises, so it must have ended before they are destroyed.
    holder_.join();
  }

 private:
  std::promise<void> held_, release_;
  std::thread holder_;
};

TEST(KorvilUnattached, PointsAreOnlyCountedAndTakeNoLock) {
  ASSERT_EQ(korvil_state.initialised, 0);
  KorvilSourceFile file{nullptr, 0};
  KorvilModule module{&file, "tolvane", korvil_default_levels, 0, KORVIL_LEVEL_INF, 1, &module};
  KorvilTracePoint point{&module, "a/b.cpp", KorvilMessage("value %d"), 0,
                         1,       4,         KORVIL_LEVEL_ERR,          KORVIL_KIND_FIXED_TEXT};
  KorvilTracePoint text{&module, "a/b.cpp",        KorvilMessage(KORVIL_MESSAGE_TEXT), 0, 2,
                        0,       KORVIL_LEVEL_ERR, KORVIL_KIND_MESSAGE_NUMBER};
  int formatted = 0;
  // Counts its own calls and yields "x", so a formatted point that evaluated its argument would
  // show.
  auto narrow = [&formatted] { return ++formatted, "x"; };
  AllLocksHeld locks;
  // A point that took a lock would wait for the holder, which waits for these points.
  auto points = std::async(std::launch::async, [&] {
    for (int i = 0; i < 600; ++i) KORVIL_TRACE(KORVIL_LEVEL_ERR, "pass %d", i);
    for (unsigned i = 0; i < 399; ++i) korvil_trace(&point, 0, i);
    korvil_emit_text(&text, 0, "text", 4);
    KORVIL_TRACE_TEXT(KORVIL_LEVEL_ERR, "formatted %s", narrow());
    return korvil_format("%d", 1);
  });
  ASSERT_EQ(points.wait_for(std::chrono::seconds(20)), std::future_status::ready)
      << "a point took a trace lock";
  EXPECT_EQ(points.get(), nullptr);
  EXPECT_EQ(formatted, 0) << "a formatted point is counted without evaluating its arguments";
  // 600 + 399 + 1 + 1 = 1001. The korvil_format call writes no point and is not counted.
  EXPECT_EQ(korvil_state.pointsBeforeInit, 1001u);
  EXPECT_EQ(korvil_module_.labelIndex, 0);
  // Still the default table, so the module's first point after attaching can pass its gate and
  // register it.
  EXPECT_EQ(korvil_module_.levels, korvil_default_levels);
  EXPECT_EQ(module.labelIndex, 0);
  EXPECT_EQ(point.index, 0);
  EXPECT_EQ(text.index, 0);
  EXPECT_EQ(file.nameOffset, 0);
  EXPECT_EQ(korvil_state.header, nullptr);
  for (std::size_t i = 0; i < KORVIL_POOL_SIZE; ++i) EXPECT_EQ(korvil_state.poolInUse[i], 0);
  EXPECT_EQ(korvil_label_overflow_module.labelIndex, 0);
}

TEST(KorvilUnattached, LevelNamesAndDefaultLevels) {
  const char* names[] = {"OFF", "SYS_ERR", "SYS_WRN", "SYS_MSG", "ERR",
                         "WRN", "INF",     "1",       "2",       "3"};
  for (unsigned level = 0; level < 10; ++level)
    EXPECT_STREQ(korvil_level_name(level), names[level]);
  // Numbers past the last name give "?" and not a null pointer.
  EXPECT_STREQ(korvil_level_name(10), "?");
  EXPECT_STREQ(korvil_level_name(0xFF), "?");
  // The level of a channel lies at every fourth byte. The default is the most detailed level,
  // which keeps the gate of an unregistered module open.
  for (unsigned channel = 0; channel < KORVIL_MAX_CHANNELS; ++channel)
    EXPECT_EQ(korvil_default_levels[4 * channel], KORVIL_LEVEL_3);
}

}  // namespace
