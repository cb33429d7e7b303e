/*
 * Walks the library through four scenarios, printing each step and collecting the outcome in a
 * bool. A failed check mostly just clears that bool, so the later steps still run and print; a
 * road returns early when it lacks what the next step needs or when Interrupted reports a signal.
 * The signal stays in the shared DemoContext, where the caller finds it after the road has
 * returned false. Objects are released by scope, so the order of declarations and blocks matters
 * in every road that holds some.
 */
#include "demo_roads.h"

#include <algorithm>
#include <boost/filesystem/operations.hpp>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "commands.h"
#include "commands/ipc_objects.h"
#include "commands/ncu_sections.h"
#include "commands/printing_listener.h"
#include "commands/printing_report_provider.h"
#include "common/ending_signals.h"
#include "common/file_system.h"
#include "common/line_text.h"
#include "demo_platform.h"
#include "kernel/text_encoding.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "samples.h"
#include "tolvane/vccontrollererrorhandler.h"
#include "tolvane/vcfilesystemutilities.h"
#include "tolvane/vcncuconfigreader.h"
#include "tolvane/vcpathinfo.h"
#include "tolvane/vcperformcommanddistributor.h"
#include "tolvane/vcprocessmonitor.h"

KORVIL_MODULE("tolvane_demo");

namespace tolvane_cli {

using boost::filesystem::path;

// A pending signal is taken first, so the demo does not wait in the stopAt road when one has
// already come. Once set, `signal` is kept, and each later call answers true again.
bool DemoContext::Interrupted(const char* road) {
  if (signal == 0) signal = TakePendingEndingSignal();
  if (signal == 0 && road != nullptr && stopAt == road) {
    std::cerr << "tolvane demo: waiting in " << road << std::endl;
    signal = WaitForEndingSignal();
  }
  if (signal != 0) out << "interrupted (signal " << signal << "): cleaning up\n";
  return signal != 0;
}

std::string DemoContext::Tagged(const std::string& base) const {
  return base + "-" + std::to_string(ThisProcessId());
}

namespace {

std::string Shown(const path& p) { return LineText(TextOf(p)); }

bool WriteFile(const path& file, const std::string& text) {
  boost::system::error_code ignored;
  boost::filesystem::create_directories(file.parent_path(), ignored);
  std::FILE* stream = OpenFile(file, "wb");
  if (stream == nullptr) return false;
  // The close must run even after a short write, and it can itself report a failure, since
  // buffered text may reach the file only then. That is why fclose stands first in the return
  // below.
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fclose(stream) == 0 && written;
}

// The sample configuration with this demo's object names.
std::string TaggedConfiguration(const DemoContext& context) {
  std::string text;
  std::string line;
  std::istringstream lines(kSampleNcuConfig);
  while (std::getline(lines, line)) {
    // rfind at position 0 tests for a prefix. The tag goes to the end of the whole line and so
    // becomes part of the value: in process 4711, `SemaphoreName=X` turns into
    // `SemaphoreName=X-4711`. The other lines are copied as they are.
    if (line.rfind("SharedMemoryName=", 0) == 0 || line.rfind("SemaphoreName=", 0) == 0)
      line = context.Tagged(line);
    text += line + "\n";
  }
  return text;
}

}  // namespace

// --- a controller process's start-up ------------------------------------------------------

bool WalkStartUp(DemoContext& context) {
  std::ostream& out = context.out;
  out << "-- the paths the library resolves\n";
  PrintPaths({});
  const path config = CVCPathInfo::GetNCUConfigFilePath();
  if (!WriteFile(config, TaggedConfiguration(context))) {
    out << "could not write " << Shown(config) << "\n";
    return false;
  }
  out << "-- the sample NCU configuration, written where the library looks for it\n"
      << "wrote\t" << Shown(config) << "\n";
  bool ok = ListConfigFile(TextOf(config)) == 0;

  const CVCNcuConfigReader reader(config);
  const NcuSections sections = ReadNcuSections(reader);
  // The road expects two sections of each kind from the sample; a change to the sample's sections
  // has to be matched here.
  ok = ok && sections.shm.size() == 2 && sections.semaphores.size() == 2;
  out << "-- the test bench makes the objects\n";
  IpcReport bench(out, "bench\t");
  // Declared before `opened`, so it is destroyed after it: the controller's side lets go before
  // the bench's objects do, and an early return keeps the same order.
  MadeIpcObjects made;
  CreateIpcObjects(reader, sections, made, bench);
  if (context.Interrupted("start-up")) return false;

  out << "-- the controller process opens them through CVCSemaphoreCreator and CVCShmCreator\n";
  IpcReport host(out, "host\t");
  const OpenedIpcObjects opened = OpenIpcObjects(reader, sections, host);
  ok = ok && bench.failures == 0 && host.failures == 0;

  for (std::size_t i = 0; i < opened.semaphores.size(); ++i) {
    // The entry may be null, which is why it is tested before use. The same index picks the
    // section name, so `opened` has to follow the order of `sections`.
    const std::shared_ptr<IQelLockObject>& lock = opened.semaphores[i];
    const std::string section = LineText(Narrow(sections.semaphores[i].section));
    const bool locked = lock && lock->Lock(1000);
    // Unlock is tried only after a successful Lock, so `released` implies `locked` and is the only
    // one that needs to enter `ok`.
    const bool released = locked && lock->Unlock();
    out << "semaphore\t" << section << "\t" << (locked ? "locked" : "not locked") << ", "
        << (released ? "released" : "not released") << "\n";
    ok = ok && released;
  }
  for (std::size_t i = 0; i < opened.sections.size(); ++i) {
    const std::shared_ptr<CVCShmHeader>& access = opened.sections[i];
    const std::string section = LineText(Narrow(sections.shm[i].section));
    // The process id makes the text differ between runs, so bytes left by another process would
    // not match. For process 4711 it is 27 bytes long; the terminating null is neither written nor
    // compared.
    const std::string message = "axis data from process " + std::to_string(ThisProcessId());
    const bool written =
        access && access->SetPayloadMem(message.data(), static_cast<unsigned>(message.size()));
    // The bench's own mapping of the same section reads what the controller wrote.
    const CVCShmHeader* benchSide = i < made.sections.size() ? made.sections[i].get() : nullptr;
    // Compares through the bench's mapping rather than the one just written to, which shows that
    // both lead to the same memory. The null test covers a section the bench has no entry for.
    const bool readBack =
        written && benchSide != nullptr &&
        std::memcmp(benchSide->GetPayloadPointer(), message.data(), message.size()) == 0;
    out << "shared-memory\t" << section << "\t"
        << (written ? "wrote " + std::to_string(message.size()) + " bytes" : "not written") << ", "
        << (readBack ? "the bench read them back" : "not read back");
    // Information only: the header state is printed but does not affect the road's result.
    if (access && access->HasHeader())
      out << ", header state " << (access->IsShmPayloadValid() ? "valid" : "not valid");
    out << "\n";
    ok = ok && readBack;
  }
  out << "-- the bench removes what it made\n";
  return ok;
}

// --- a command ----------------------------------------------------------------------------

bool WalkCommand(DemoContext& context) {
  std::ostream& out = context.out;
  std::string document = kSampleCommandsXml;
  const std::string unknown =
      "  <command name=\"CalibrateProbe\" parameterCount=\"1\" parameter1=\"T7\"/>\n";
  // Puts the unknown command last, just before the closing tag. The sample must contain that tag:
  // without it rfind gives npos and insert throws.
  document.insert(document.rfind("</commands>"), unknown);
  const path file = PathOf(context.scratch.Root()) / "commands.xml";
  if (!WriteFile(file, document)) {
    out << "could not write " << Shown(file) << "\n";
    return false;
  }
  out << "document\t" << Shown(file) << "\tthe fourteen commands and one unknown\n";
  if (context.Interrupted("command")) return false;

  out << "-- CVCPerformCommandDistributor hands them to a printing listener\n";
  // Limits the warnings counted below to those written during this distribution.
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  PrintingListener listener(out, "listener\t");
  // The library gets the text from memory, converted to wide characters; the file written above is
  // not read back here.
  const std::wstring text = kernel::Utf8ToWide(document);
  const bool distributed = CVCPerformCommandDistributor(&listener).DistributeCommand(text.c_str());
  unsigned warnings = 0;
  for (const korvil_attach::Record& record : korvil_attach::ReadOwnSince(mark))
    if (record.levelName == "WRN" && record.text.find("CalibrateProbe") != std::string::npos)
      ++warnings;
  out << "distributed\t" << (distributed ? "yes" : "no") << ", " << listener.Calls()
      << " listener calls, the unknown command skipped"
      << (warnings == 1 ? " with a warning" : " (its warning below the trace level)") << "\n";
  // The warning is the trace's business (--level may keep it out); the skip is the library's.
  return distributed && listener.Calls() == 14;
}

// --- a working-directory clean-up ---------------------------------------------------------

bool WalkWorkDirCleanUp(DemoContext& context) {
  std::ostream& out = context.out;
  const CVCFileSystemUtilities utilities;
  const path dir = CVCPathInfo::GetUserTempDirPath() / "work";
  const bool created = utilities.CreateControllerWorkDir(dir, true);
  out << (created ? "created\t" : "not created\t") << Shown(dir) << "\n";
  if (!created) return false;
  // The held file gets a folder of its own, so that making this one read-only leaves the rest of
  // the working directory removable.
  const path locked = dir / "locked";
  const path held = locked / "axis.dat";
  boost::system::error_code ignored;
  boost::filesystem::create_directory(locked, ignored);
  if (!WriteFile(dir / "ncu.log", "log\n") || !WriteFile(held, "axis\n")) {
    out << "could not fill " << Shown(dir) << "\n";
    return false;
  }
  // Both files have to be written by now, because the folder turns read-only further down. If the
  // road returns early after this, the holder is left to the caller's StopAll.
  const ChildId holder = context.children.HoldOpen(held);
  if (holder < 0) {
    out << "no child could hold " << Shown(held) << "\n";
    return false;
  }
  out << "holder\t" << holder << "\tholds " << Shown(held) << " open\n"
      << "note\t" << HeldFileNote() << "\n";
  bool ok = true;
  {
    // Its block ends before the second removal, which needs the folder writable again. The
    // interrupted return below passes through the same destructor, so the scratch directory can
    // still be cleared.
    const RemovalStop readOnly(locked);
    if (context.Interrupted("workdir")) return false;
    out << "-- CVCFileSystemUtilities removes the working directory\n";
    // Starts as a failure with an empty path, only so that the result can be assigned in the inner
    // block and used after it.
    CQelResult<path> removal(path(), false);
    {
      // Covers the one removal call; the capabilities are back before the search for the holder
      // starts.
      const WithoutOverride asUser;
      removal = utilities.RemoveControllerWorkDir(dir);
    }
    out << "stopped-at\t"
        << (removal.IsSuccess() ? "(nothing: removed)" : Shown(removal.GetValue())) << "\n";
    // The removal is supposed to fail here, and at exactly the held file. A folder that could not
    // be made read-only fails the road too, since the stop would then prove nothing.
    ok = ok && readOnly.Done() && !removal.IsSuccess() && removal.GetValue() == held;
    out << "-- CVCControllerErrorHandler reports who holds it\n";
    const PrintingReportProvider provider(out, "report\t");
    // Has to run while the holder is alive, because the process id it reports is compared with the
    // holder's.
    const bool reported =
        CVCControllerErrorHandler(&provider).ReportProcessLockedFilesystemElementError(
            removal.GetValue());
    ok = ok && reported && provider.lastKind == 2 &&
         provider.lastValue == static_cast<DWORD>(holder);
  }
  context.children.Stop(holder);
  out << "holder\t" << holder << "\tstopped\n";
  // The same call as before, now with the folder writable and the holder gone, so this time it
  // must succeed. The existence check below does not rely on the library's own answer.
  const bool removed = utilities.RemoveControllerWorkDir(dir).IsSuccess();
  out << (removed ? "removed\t" : "not removed\t") << Shown(dir) << "\n";
  return ok && removed && !boost::filesystem::exists(dir, ignored);
}

// --- a controller start and shutdown ------------------------------------------------------

namespace {

constexpr int kRegister = 17;
constexpr int kUnregister = 18;

class PrintingEmitter : public IVCEventEmitter {
 public:
  explicit PrintingEmitter(std::ostream& out) : m_out(out) {}
  // Each id other than kRegister is entered in `unregistered`, even one printed as \"?\". The
  // interface makes this method const, which is why the two sets are mutable.
  bool SendEvent(int eventId, DWORD processId, int reserved) const override {
    m_out << "event\t" << eventId << " ("
          << (eventId == kRegister     ? "register"
              : eventId == kUnregister ? "unregister"
                                       : "?")
          << ")\t" << processId << "\t" << reserved << "\n";
    (eventId == kRegister ? registered : unregistered).insert(processId);
    KORVIL_TRACE(KORVIL_LEVEL_INF, "host: event %d for process %u", eventId, processId);
    return true;
  }
  // Compared with the pids actually started. As sets they ignore order, and they also hide an
  // event sent twice for the same process.
  mutable std::set<DWORD> registered, unregistered;

 private:
  std::ostream& m_out;
};

class ListedPrograms : public IVCProcessMonitorInfoProvider {
 public:
  explicit ListedPrograms(std::vector<path> programs) : m_programs(std::move(programs)) {}
  CQelResult<std::vector<path>> GetProcessPaths() const override { return {m_programs, true}; }

 private:
  std::vector<path> m_programs;
};

// Starts one process of each program, as a host's boot sequence would, and stops them again.
class DemoOperations : public IVCProcessMonitorOperationProvider {
 public:
  DemoOperations(DemoContext& context, std::vector<path> programs)
      : m_context(context), m_programs(std::move(programs)) {}
  // Stops at the first program that does not start, but the pids before it stay in `started`, so
  // StopProcesses can still end them. The -1 is tested before the cast, which would turn it into a
  // large unsigned id.
  bool BootProcesses() override {
    for (const path& program : m_programs) {
      const ChildId pid = m_context.children.Start(program, DemoProgramArguments());
      m_context.out << "boot\t" << Shown(program) << "\t" << pid << "\n";
      if (pid < 0) return false;
      started.insert(static_cast<DWORD>(pid));
    }
    return true;
  }
  // Leaves `started` filled, because WalkProcesses compares the unregister events with it
  // afterwards. A child that was already gone from the list is printed as not ours, yet the answer
  // stays true.
  bool StopProcesses() override {
    for (const DWORD pid : started) {
      const bool stopped = m_context.children.Stop(static_cast<ChildId>(pid));
      m_context.out << "stop\t" << pid << (stopped ? "" : " (not ours)") << "\n";
    }
    return true;
  }
  std::set<DWORD> started;

 private:
  DemoContext& m_context;
  std::vector<path> m_programs;
};

}  // namespace

bool WalkProcesses(DemoContext& context) {
  std::ostream& out = context.out;
  const path bin = PathOf(context.scratch.Root()) / "bin";
  const std::vector<path> programs = {DemoProgramFile(bin, "vc-ncu"),
                                      DemoProgramFile(bin, "vc-hmi")};
  for (const path& program : programs) {
    if (!MakeDemoProgram(program)) {
      out << "could not make " << Shown(program) << " (a copy of a program that waits)\n";
      return false;
    }
    out << "executable\t" << Shown(program) << "\n";
  }
  // The monitor is given pointers to `emitter` and `info`, so both are declared before it and
  // outlive it.
  PrintingEmitter emitter(out);
  const ListedPrograms info(programs);
  DemoOperations operations(context, programs);
  const CVCProcessMonitor monitor(&emitter, &info);
  out << "-- CVCProcessMonitor starts them through the demo's operation provider\n";
  const bool started = monitor.StartProcesses(&operations);
  // Two different pids must have been started, and register events must have come for exactly
  // those.
  bool ok = started && operations.started.size() == 2 && emitter.registered == operations.started;
  // The programs are still running at this point; on an interrupt the caller's StopAll ends them.
  if (context.Interrupted("processes")) return false;
  out << "-- and shuts them down\n";
  // Runs even when the start went wrong, so that whatever did start is stopped.
  const bool shutDown = monitor.ShutdownProcesses(&operations);
  // Running() covers all of the demo's children, not just these two. It can be empty here because
  // the clean-up road stops its holder before it finishes.
  ok = ok && shutDown && emitter.unregistered == operations.started &&
       context.children.Running().empty();
  return ok;
}

}  // namespace tolvane_cli
