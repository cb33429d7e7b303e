// The process monitor against scripted process control: ids a real system never gives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "doubles/proc_ctrl_double.h"
#include "process_monitor_hosts.h"
#include "tolvane/vcprocessmonitor.h"
#include "trace_points.h"

namespace {

using ::testing::ElementsAre;
using tolvane::test::HostLog;
using tolvane::test::ListedExecutables;
using tolvane::test::Points;
using tolvane::test::ProcCtrlDouble;
using tolvane::test::RecordingEmitter;
using tolvane::test::TraceCapture;

// The level and source file in front of each trace point; the cases append the message.
const std::string kImpl = "ERR vcprocessmonitorimpl.cpp ";

// Logs the boot and stop requests and reports success without touching a process, so the failures
// seen here come from the scripted ids.
class CountingOperations : public IVCProcessMonitorOperationProvider {
 public:
  explicit CountingOperations(HostLog& log) : m_log(log) {}
  bool BootProcesses() override {
    m_log.push_back("boot");
    return true;
  }
  bool StopProcesses() override {
    m_log.push_back("stop");
    return true;
  }

 private:
  HostLog& m_log;
};

// The first executable yields 300, 0 and 301. Id 300 is announced and the 0 ends the registration,
// so neither 301 nor the ids of the second executable are sent. The boot is not undone: the log
// has no "stop".
TEST(ProcessMonitorDouble, AProcessIdZeroStopsRegistrationAfterTheBoot) {
  ProcCtrlDouble() = {{"/opt/ctl/a", {300, 0, 301}}, {"/opt/ctl/b", {5, 5}}};
  HostLog log;
  const RecordingEmitter emitter(log);
  const ListedExecutables info(log, {"/opt/ctl/a", "/opt/ctl/b"});
  CountingOperations operations(log);
  const CVCProcessMonitor monitor(&emitter, &info);
  TraceCapture trace;
  EXPECT_FALSE(monitor.StartProcesses(&operations));
  EXPECT_THAT(log, ElementsAre("boot", "paths", "event 17 300 0"));
  EXPECT_THAT(Points(trace),
              ElementsAre(kImpl + "Invalid process id!", kImpl + "Can't register process id 0!",
                          kImpl + "RegisterProcesses failed!"));
  log.clear();
  trace.Restart();
  // The ids are queried before the stop, but the 0 is noticed only when the events go out. So the
  // stop has already happened and 300 is unregistered before the call fails.
  EXPECT_FALSE(monitor.ShutdownProcesses(&operations));
  EXPECT_THAT(log, ElementsAre("paths", "stop", "event 18 300 0"));
  EXPECT_THAT(Points(trace),
              ElementsAre(kImpl + "Invalid process id!", kImpl + "Can't unregister process id 0!"));
}

// Ids are passed on as process control gives them: in order, duplicates kept.
TEST(ProcessMonitorDouble, IdsKeepTheirOrderAndDuplicates) {
  // Sending 9 before 4 shows that the monitor does not sort, and the 4 listed for both executables
  // is announced twice.
  ProcCtrlDouble() = {{"/opt/ctl/a", {9, 4}}, {"/opt/ctl/b", {4}}};
  HostLog log;
  const RecordingEmitter emitter(log);
  const ListedExecutables info(log, {"/opt/ctl/a", "/opt/ctl/b"});
  CountingOperations operations(log);
  EXPECT_TRUE(CVCProcessMonitor(&emitter, &info).StartProcesses(&operations));
  EXPECT_THAT(log, ElementsAre("boot", "paths", "event 17 9 0", "event 17 4 0", "event 17 4 0"));
}

}  // namespace
