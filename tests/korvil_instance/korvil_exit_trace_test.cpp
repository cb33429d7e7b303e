// The exit sequence's points as a reader sees them in an attached buffer.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "kernel/event.h"
#include "korvil/korvil_exit.h"
#include "korvil/korvil_instance.h"
#include "test_support/trace_capture.h"

namespace {

struct Line {
  std::string level, text;
  bool operator==(const Line& other) const { return level == other.level && text == other.text; }
};
// Lets gtest print the lines of a failed comparison; it is found through Line's namespace and so
// has to stay beside it.
std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.level << " " << line.text;
}

// A trace thread of an attach step that ends when woken, or (stubborn) only when let go.
struct TraceThread {
  KorvilTraceThread handle;
  kernel::Event wake, release;
  bool stubborn = false;
  // The thread gets a pointer to this object and waits on its events at once, so both events are
  // created before it starts, and the object must neither move nor go away while it runs.
  explicit TraceThread(bool isStubborn) : stubborn(isStubborn) {
    kernel::CreateEvent(&wake);
    kernel::CreateEvent(&release);
    pthread_create(
        &handle.thread, nullptr,
        [](void* arg) -> void* {
          auto* self = static_cast<TraceThread*>(arg);
          kernel::WaitForSingleObject(&self->wake, 60000);
          if (self->stubborn) kernel::WaitForSingleObject(&self->release, 60000);
          return nullptr;
        },
        this);
  }
};

TEST(ExitTrace, PointsOfTheExitSequenceAreReadBack) {
  tolvane::test::TraceCapture trace;
  alignas(64) unsigned char system[0x200] = {};
  const struct {
    const char* what;
    bool header, thread, stubborn;
    std::vector<Line> lines;
  } cases[] = {
      {"nothing handed over", false, false, false, {{"1", ">>> Exit"}, {"1", "... Exit"}}},
      {"system header, no slot",
       true,
       false,
       false,
       {{"1", ">>> Exit"}, {"1", "Set terminate flag"}, {"1", "... Exit"}}},
      {"trace thread that ends",
       false,
       true,
       false,
       {{"1", ">>> Exit"},
        {"1", ">>> Thread terminating"},
        {"1", "... Thread terminated"},
        {"1", "... Exit"}}},
      {"trace thread that does not end",
       false,
       true,
       true,
       {{"1", ">>> Exit"},
        {"1", ">>> Thread terminating"},
        {"SYS_ERR", "### Exit without thread termination = 102h"},
        {"1", "... Exit"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TraceThread* thread = c.thread ? new TraceThread(c.stubborn) : nullptr;
    // All three pointers are set anew in each case, so none is left pointing into the thread
    // object deleted at the end of the case before.
    korvil_instance.systemHeader = c.header ? system : nullptr;
    korvil_instance.traceThread = thread != nullptr ? &thread->handle : nullptr;
    korvil_instance.wakeEvent = thread != nullptr ? &thread->wake : nullptr;
    trace.Restart();
    // Calls the detach callback directly, so the exit sequence runs while the process goes on and
    // its points can be read back.
    korvil_startup_callback(nullptr, KORVIL_REASON_PROCESS_DETACH, nullptr);
    std::vector<Line> lines;
    for (const auto& record : trace.Records()) {
      lines.push_back({record.levelName, record.text});
      EXPECT_EQ(record.label, "korvil_lib");
      EXPECT_EQ(record.file, "korvil_exit.cpp");  // from the module's source-file record
      EXPECT_GT(record.line, 0u);
    }
    EXPECT_EQ(lines, c.lines);
    // A stubborn thread still waits on the release event inside the object, so it must be let go
    // and joined before the delete below. The other kind should have ended by now, as its "Thread
    // terminated" line requires.
    if (thread != nullptr && thread->stubborn) {
      kernel::SetEvent(&thread->release);
      pthread_join(thread->handle.thread, nullptr);
    }
    delete thread;
  }
  // system lives on this test's stack, so the instance must not keep its address once the test
  // returns.
  korvil_instance.systemHeader = nullptr;
  korvil_instance.traceThread = nullptr;
  korvil_instance.wakeEvent = nullptr;

  // The failure is captured once, on its first write.
  int captured = 0;
  for (const auto& record : korvil_attach::ReadCapture())
    if (record.text == "### Exit without thread termination = 102h") ++captured;
  EXPECT_EQ(captured, 1);
}

}  // namespace
