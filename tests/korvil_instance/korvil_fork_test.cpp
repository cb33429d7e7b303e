// fork() from a process whose threads write trace points: the child is a new process of its own.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "korvil/korvil_instance.h"
#include "korvil/korvil_trace.h"
#include "test_support/trace_capture.h"

KORVIL_MODULE("fork_test");

namespace {

// What a child finds, as bits of its exit status (0: all well).
enum ChildFault : int {
  kPointLost = 1,         // its first formatted point is not in the trace
  kSameInstance = 2,      // it kept its parent's instance number (or has none)
  kParentThreadSlots = 4  // slots of the parent's other threads are still taken
};

int RunChild(unsigned parentNumber, int round) {
  tolvane::test::TraceCapture trace;
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "child %d", round);
  int faults = 0;
  const auto texts = trace.Texts();
  if (std::find(texts.begin(), texts.end(), "child " + std::to_string(round)) == texts.end())
    faults |= kPointLost;
  const unsigned number = korvil_instance.instanceNumber;
  if (number == 0 || number == parentNumber) faults |= kSameInstance;
  const unsigned slot = korvil_thread_slot();
  if (slot == 0 || korvil_instance.threadSlots != std::uint64_t{1} << (slot - 1))
    faults |= kParentThreadSlots;
  return faults;
}

TEST(Fork, ChildOfATracingProcessStartsAsAProcessOfItsOwn) {
  tolvane::test::TraceCapture trace;
  const unsigned parentNumber = korvil_instance.instanceNumber;
  ASSERT_NE(parentNumber, 0u);
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&stop, t] {
      while (!stop.load(std::memory_order_relaxed)) {
        KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "writer %d", t);
        KORVIL_TRACE(KORVIL_LEVEL_INF, "value %d", t);
      }
    });

  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    int result[2];
    ASSERT_EQ(pipe(result), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(result[0]);
      const char faults = static_cast<char>(RunChild(parentNumber, round));
      (void)!write(result[1], &faults, 1);
      _exit(0);
    }
    close(result[1]);
    // A child that hangs in a lock held at the fork is killed, not waited for (after a minute:
    // a busy machine may be slow to run it).
    pollfd ready = {result[0], POLLIN, 0};
    const bool answered = poll(&ready, 1, 60000) == 1;
    char faults = -1;
    if (answered && read(result[0], &faults, 1) != 1) faults = -1;
    if (!answered) kill(child, SIGKILL);
    close(result[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(answered) << "the child hung";
    EXPECT_EQ(faults & kPointLost, 0) << "its first formatted point was lost";
    EXPECT_EQ(faults & kSameInstance, 0) << "it kept its parent's instance number";
    EXPECT_EQ(faults & kParentThreadSlots, 0) << "its parent's thread slots are still taken";
    if (faults != 0) break;
  }
  stop = true;
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(korvil_instance.instanceNumber, parentNumber);
}

}  // namespace
