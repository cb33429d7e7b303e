/*
 * Runs the process monitor on real child processes, which are copies of a holder program under two
 * names. HolderOperations starts and stops them, while RecordingEmitter and ListedExecutables play
 * the host. These three write to one log, so the order of requests and events can be compared as a
 * single list. A start is expected to boot, ask for the paths and then send event 17 for the ids
 * found; a shutdown asks for the paths, stops and then sends event 18. Trace points are compared
 * apart from the log.
 */
#include "tolvane/vcprocessmonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process_monitor_hosts.h"
#include "test_processes/holder_processes.h"
#include "test_support/scratch.h"
#include "trace_points.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using tolvane::test::HolderProcesses;
using tolvane::test::HostLog;
using tolvane::test::ListedExecutables;
using tolvane::test::Points;
using tolvane::test::RecordingEmitter;
using tolvane::test::TempDir;
using tolvane::test::TraceCapture;

const std::string kImpl = "ERR vcprocessmonitorimpl.cpp ";

// Boots copies of the holder program (so many of each executable) and stops them all again.
class HolderOperations : public IVCProcessMonitorOperationProvider {
 public:
  // The plan has to name the programs in the order in which the info provider lists them, or
  // started will not match the order of the events.
  HolderOperations(HostLog& log, std::vector<std::pair<std::string, int>> plan)
      : m_log(log), m_plan(std::move(plan)) {}
  bool BootProcesses() override {
    m_log.push_back("boot");
    for (const auto& [program, count] : m_plan) {
      std::vector<DWORD> ids;
      for (int i = 0; i < count; ++i) ids.push_back(static_cast<DWORD>(m_children.Start(program)));
      // Ids are sorted within one program, because a child started later can get a lower id once
      // the system's numbering wraps. If the first program gets 41 and 40 and the second gets 39,
      // started holds 40, 41, 39.
      std::sort(ids.begin(), ids.end());
      started.insert(started.end(), ids.begin(), ids.end());
    }
    // The children run whatever this result says, so a boot reported as failed still leaves
    // processes behind.
    return bootResult;
  }
  bool StopProcesses() override {
    m_log.push_back("stop");
    // When the stop is to fail, the children are left running and stay in m_children.
    if (stopResult) m_children.StopAll();
    return stopResult;
  }

  bool bootResult = true;
  bool stopResult = true;
  std::vector<DWORD> started;  // in the order the monitor is to announce them

 private:
  HostLog& m_log;
  std::vector<std::pair<std::string, int>> m_plan;
  HolderProcesses m_children;
};

// Builds the lines that RecordingEmitter writes for accepted events, with 0 as the last argument:
// event 17 with ids 40 and 41 gives "event 17 40 0" and "event 17 41 0".
std::vector<std::string> Events(int eventId, const std::vector<DWORD>& ids) {
  std::vector<std::string> events;
  for (const DWORD id : ids)
    events.push_back("event " + std::to_string(eventId) + " " + std::to_string(id) + " 0");
  return events;
}

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Two copies of the program give two different paths, by which the processes of one can be told
// from those of the other. If a copy fails, the assertion in SetUp keeps the test body from
// running.
class ProcessMonitor : public ::testing::Test {
 protected:
  void SetUp() override {
    first_ = HolderProcesses::CopyProgram(scratch_.path(), "first");
    second_ = HolderProcesses::CopyProgram(scratch_.path(), "second");
    ASSERT_FALSE(first_.empty());
    ASSERT_FALSE(second_.empty());
  }

  TempDir scratch_{"tolvane-monitor"};
  std::string first_;
  std::string second_;
  HostLog log_;
};

TEST_F(ProcessMonitor, RegistersEveryProcessAfterBootAndUnregistersAfterStop) {
  const RecordingEmitter emitter(log_);
  const ListedExecutables info(log_, {first_, second_});
  HolderOperations operations(log_, {{first_, 2}, {second_, 1}});
  const CVCProcessMonitor monitor(&emitter, &info);
  TraceCapture trace;
  ASSERT_TRUE(monitor.StartProcesses(&operations));
  ASSERT_EQ(operations.started.size(), 3u);
  EXPECT_THAT(log_, ElementsAreArray(Concat({"boot", "paths"}, Events(17, operations.started))));
  // Cleared so that the shutdown's entries are compared on their own.
  log_.clear();
  ASSERT_TRUE(monitor.ShutdownProcesses(&operations));
  // The paths are asked for before the stop, because a process that has ended can no longer be
  // looked up by its executable. The events follow after the stop, with the ids remembered from
  // that query.
  EXPECT_THAT(log_, ElementsAreArray(Concat({"paths", "stop"}, Events(18, operations.started))));
  EXPECT_THAT(Points(trace), IsEmpty());
}

TEST_F(ProcessMonitor, NoExecutablesMeansNoEvents) {
  const ListedExecutables info(log_, {});
  HolderOperations operations(log_, {});
  // No event is sent, so a missing emitter is never noticed.
  const CVCProcessMonitor monitor(nullptr, &info);
  EXPECT_TRUE(monitor.StartProcesses(&operations));
  EXPECT_TRUE(monitor.ShutdownProcesses(&operations));
  // An empty list does not shorten the sequence: the boot and the stop are still requested.
  EXPECT_THAT(log_, ElementsAre("boot", "paths", "paths", "stop"));
}

TEST_F(ProcessMonitor, ARefusedRegistrationStopsAtThatId) {
  // Calls are counted from 0, so 1 refuses the second event. Of three processes the first is
  // registered, the second is refused and the third is not offered.
  const RecordingEmitter emitter(log_, 1);
  const ListedExecutables info(log_, {first_});
  HolderOperations operations(log_, {{first_, 3}});
  const CVCProcessMonitor monitor(&emitter, &info);
  TraceCapture trace;
  EXPECT_FALSE(monitor.StartProcesses(&operations));
  const std::vector<DWORD>& ids = operations.started;
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_THAT(log_, ElementsAre("boot", "paths", Events(17, {ids[0]})[0],
                                Events(17, {ids[1]})[0] + " refused"));
  const std::string second = std::to_string(ids[1]);
  // The refused id is expected twice in the trace, followed by the line for the registration as a
  // whole.
  EXPECT_THAT(Points(trace), ElementsAre(kImpl + "Can't register process id " + second + "!",
                                         kImpl + "Can't register process id " + second + "!",
                                         kImpl + "RegisterProcesses failed!"));
}

TEST_F(ProcessMonitor, ARefusedUnregistrationStopsAtThatId) {
  HolderOperations operations(log_, {{first_, 2}});
  const ListedExecutables info(log_, {first_});
  // Boots directly and not through the monitor, so no registration event uses up the emitter's
  // count, and its call 0 is the first unregistration.
  ASSERT_TRUE(operations.BootProcesses());
  const RecordingEmitter emitter(log_, 0);
  const CVCProcessMonitor monitor(&emitter, &info);
  log_.clear();
  TraceCapture trace;
  EXPECT_FALSE(monitor.ShutdownProcesses(&operations));
  const std::string first = std::to_string(operations.started[0]);
  EXPECT_THAT(log_,
              ElementsAre("paths", "stop", Events(18, {operations.started[0]})[0] + " refused"));
  EXPECT_THAT(Points(trace), ElementsAre(kImpl + "Can't register process id " + first + "!",
                                         kImpl + "Can't unregister process id " + first + "!"));
}

// The info provider hands out a path but marks its answer as failed, so the path must not be used.
// The log ends at "paths": without the ids the monitor does not ask for the stop, and the
// processes go on running.
TEST_F(ProcessMonitor, AFailedQueryBeforeShutdownStopsNothing) {
  const RecordingEmitter emitter(log_);
  const ListedExecutables refusing(log_, {first_}, false);
  HolderOperations operations(log_, {{first_, 1}});
  // With a child really running, the failure can come only from the provider's answer and not from
  // a lookup that finds nothing.
  operations.BootProcesses();
  log_.clear();
  TraceCapture trace;
  EXPECT_FALSE(CVCProcessMonitor(&emitter, &refusing).ShutdownProcesses(&operations));
  EXPECT_THAT(log_, ElementsAre("paths"));
  EXPECT_THAT(Points(trace),
              ElementsAre(kImpl + "Can't query processes!", kImpl + "Can't query processes!"));
  // A process that can't be looked up fails the query just as well, and the rest isn't asked.
  const ListedExecutables missing(log_, {scratch_ / "missing", first_});
  trace.Restart();
  EXPECT_FALSE(CVCProcessMonitor(&emitter, &missing).ShutdownProcesses(&operations));
  EXPECT_THAT(Points(trace),
              ElementsAre(kImpl + "Can't read process id for " + (scratch_ / "missing") + "!",
                          kImpl + "Can't query processes!"));
  // The log was not cleared in between, so these are the path requests of both monitors, one each,
  // and neither went on to a stop.
  EXPECT_THAT(log_, ElementsAre("paths", "paths"));
}

TEST_F(ProcessMonitor, FailuresOfTheOperationProvider) {
  const RecordingEmitter emitter(log_);
  const ListedExecutables info(log_, {first_});
  const CVCProcessMonitor monitor(&emitter, &info);
  HolderOperations operations(log_, {{first_, 1}});
  TraceCapture trace;
  // A null operation provider is noticed before anything else happens: not even the paths are
  // asked for.
  EXPECT_FALSE(monitor.StartProcesses(nullptr));
  EXPECT_FALSE(monitor.ShutdownProcesses(nullptr));
  EXPECT_THAT(log_, IsEmpty());
  operations.bootResult = false;
  EXPECT_FALSE(monitor.StartProcesses(&operations));
  operations.stopResult = false;
  EXPECT_FALSE(monitor.ShutdownProcesses(&operations));
  // "boot" comes from the failed start, which ends there; "paths" and "stop" come from the
  // shutdown, which had its ids but sends nothing once the stop has failed.
  EXPECT_THAT(log_, ElementsAre("boot", "paths", "stop"));  // no event either way
  EXPECT_THAT(Points(trace),
              ElementsAre(kImpl + "Can't access operation provider!",
                          kImpl + "Can't access operation provider!",
                          kImpl + "Boot processes failed!", kImpl + "Shutdown processes failed!"));
}

TEST_F(ProcessMonitor, NullHostObjectsAreFoundWhenNeeded) {
  const ListedExecutables info(log_, {first_});
  HolderOperations operations(log_, {{first_, 1}});
  TraceCapture trace;
  // Without an info provider a start fails after the boot, a shutdown before the stop.
  EXPECT_FALSE(CVCProcessMonitor(nullptr, nullptr).StartProcesses(&operations));
  EXPECT_FALSE(CVCProcessMonitor(nullptr, nullptr).ShutdownProcesses(&operations));
  EXPECT_THAT(log_, ElementsAre("boot"));
  EXPECT_THAT(Points(trace),
              ElementsAre(kImpl + "Can't access info provider!", kImpl + "Can't query processes!",
                          kImpl + "Can't query processes!", kImpl + "RegisterProcesses failed!",
                          kImpl + "Can't access info provider!", kImpl + "Can't query processes!",
                          kImpl + "Can't query processes!"));
  // Without an emitter, the first id to announce fails.
  trace.Restart();
  EXPECT_FALSE(CVCProcessMonitor(nullptr, &info).StartProcesses(&operations));
  // The operations have booted twice by now, and the shutdown in between did not stop anything, so
  // two children of the same executable are running. The monitor announces the lower id first,
  // which need not be the first one in started.
  const std::string id =
      std::to_string(*std::min_element(operations.started.begin(), operations.started.end()));
  EXPECT_THAT(Points(trace), ElementsAre(kImpl + "Can't access event sender!",
                                         kImpl + "Can't register process id " + id + "!",
                                         kImpl + "RegisterProcesses failed!"));
}

}  // namespace
