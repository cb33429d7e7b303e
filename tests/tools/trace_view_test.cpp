#include "common/trace_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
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
