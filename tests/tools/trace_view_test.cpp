#include "common/trace_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_state.h"
#include "test_support/idle_listener.h"
#include "test_support/trace_capture.h"
#include "tolvane/vcperformcommanddistributor.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tolvane::test::IdleListener;
using tolvane::test::TraceCapture;

// One information point and one warning of the library's module.
std::vector<std::string> LevelsOfAnUnknownCommand() {
  TraceCapture trace;
  IdleListener listener;
  CVCPerformCommandDistributor(&listener).DistributeCommand(
      L"<commands><command name=\"Nope\" parameterCount=\"0\"/></commands>");
  std::vector<std::string> levels;
  for (const korvil_attach::Record& record : trace.Records()) levels.push_back(record.levelName);
  return levels;
}

// Set before the module's first point, the level waits for it; set after, it changes it.
TEST(TraceView, SetsTheModulesLevelBeforeAndAfterItRegisters) {
  TraceCapture attach;
  ASSERT_TRUE(tolvane_cli::SetModuleLevel("tolvane", KORVIL_LEVEL_WRN));
  EXPECT_THAT(LevelsOfAnUnknownCommand(), ElementsAre("WRN"));
  ASSERT_TRUE(tolvane_cli::SetModuleLevel("tolvane", KORVIL_LEVEL_INF));
  EXPECT_THAT(LevelsOfAnUnknownCommand(), ElementsAre("INF", "WRN"));
  ASSERT_TRUE(tolvane_cli::SetModuleLevel("tolvane", KORVIL_LEVEL_OFF));
  EXPECT_THAT(LevelsOfAnUnknownCommand(), ElementsAre());
}

TEST(TraceView, RefusesWhatIsNoLevelOrNoName) {
  TraceCapture attach;
  EXPECT_FALSE(tolvane_cli::SetModuleLevel("tolvane", 10));
  EXPECT_FALSE(tolvane_cli::SetModuleLevel("", KORVIL_LEVEL_INF));
  EXPECT_FALSE(tolvane_cli::SetModuleLevel(std::string(40, 'm'), KORVIL_LEVEL_INF));
}

// A reader in another thread (or process) takes the label count without the lock, as the
// viewer's snapshot and the reader do, and must find every label below it whole: its name and
// its level written before the count that publishes it. ThreadSanitizer sees a count published
// before (or without ordering against) the label's fields.
TEST(TraceView, APresetLabelIsWholeWhenAConcurrentReaderSeesItsCount) {
  TraceCapture attach;
  const KorvilHeader* header = korvil_state.header;
  const unsigned before = __atomic_load_n(&header->labelCount, __ATOMIC_ACQUIRE);
  std::atomic<bool> done{false};
  std::vector<std::string> torn;
  std::thread reader([&] {
    unsigned checked = before;
    for (bool last = false; !last;) {
      last = done.load(std::memory_order_acquire);
      const unsigned count = __atomic_load_n(&header->labelCount, __ATOMIC_ACQUIRE);
      for (; checked < count; ++checked) {
        const KorvilLabel& label = korvil_state.labelTable[checked];
        const char* name = korvil_state.stringArea + label.nameOffset;
        if (label.nameOffset == KORVIL_STRING_NONE || std::strncmp(name, "preset", 6) != 0 ||
            label.level != KORVIL_LEVEL_WRN)
          torn.push_back(std::to_string(checked));
      }
    }
  });
  unsigned made = 0;
  while (made < 200 &&
         tolvane_cli::SetModuleLevel("preset" + std::to_string(made), KORVIL_LEVEL_WRN))
    ++made;
  done.store(true, std::memory_order_release);
  reader.join();
  EXPECT_GT(made, 10u);
  EXPECT_THAT(torn, ElementsAre());
}

TEST(TraceView, PrintsTheLinesEscapedAndTheCounters) {
  TraceCapture attach;
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  IdleListener listener;
  CVCPerformCommandDistributor(&listener).DistributeCommand(
      L"<commands><command name=\"Two&#10;lines\" parameterCount=\"0\"/></commands>");
  std::ostringstream out;
  EXPECT_EQ(tolvane_cli::PrintTraceSince(out, mark), 2u);
  const std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("Unknown command Two\\nlines has been received"));
  EXPECT_THAT(text, HasSubstr("\ncounters\tpoints-before-attach="));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
