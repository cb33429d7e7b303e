// tolvane demo [--keep DIR] [--trace-to NAME]: the library's four roads walked as a host walks
// them, on the built-in samples, in a private directory of its own, and the trace the library wrote
// on each road read back from a buffer this program attaches (the library itself never attaches
// one). Everything it makes (IPC objects, files, child processes) is removed again, also when it is
// interrupted; it answers 0 only when every road behaved as expected.
#include <stdlib.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "common/ending_signals.h"
#include "common/line_text.h"
#include "common/trace_view.h"
#include "demo_children.h"
#include "demo_platform.h"
#include "demo_roads.h"
#include "demo_scratch.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "tolvane/vcpathinfo.h"
#include "tolvane/vcsystemmetrics.h"

KORVIL_MODULE("tolvane_demo");

namespace tolvane_cli {
namespace {

// Headings stand out on a terminal, unless NO_COLOR asks for none.
class Headings {
 public:
  explicit Headings(std::ostream& out) : m_out(out) {
    // A NO_COLOR that is set but empty counts as not set, so the headings keep their colour on a
    // terminal.
    const char* noColor = getenv("NO_COLOR");
    m_colour = OutputIsTerminal() && (noColor == nullptr || noColor[0] == '\0');
  }
  void operator()(const std::string& text) const {
    if (m_colour)
      m_out << "\n\033[1;36m== " << text << "\033[0m\n";
    else
      m_out << "\n== " << text << "\n";
  }

 private:
  std::ostream& m_out;
  bool m_colour;
};

struct Road {
  const char* name;  // as the summary and the tests' stop hook name it
  const char* title;
  bool (*walk)(DemoContext&);
};

// What one road left behind. The trace is copied as text right after the road, because it is
// printed only once all four have been walked.
struct Walked {
  bool ok = false;
  std::vector<std::string> trace;
};

// Called after the first road's mark is taken, so its lines appear in the start-up road's trace.
// The tick difference is cut to 32 bits to fit the %u of the trace text.
void TraceTheFrame() {
  const CVCSystemMetrics metrics;
  const LARGE_INTEGER start = metrics.GetPerformanceCount();
  const std::string controllerDir = CVCPathInfo::GetUserTempDirPath().generic_string();
  const LARGE_INTEGER end = metrics.GetPerformanceCount();
  KORVIL_TRACE(KORVIL_LEVEL_INF, "resolved the controller directory in %u ticks",
               static_cast<std::uint32_t>(end.QuadPart - start.QuadPart));
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "controller directory \"%s\"", controllerDir.c_str());
  KORVIL_TRACE(KORVIL_LEVEL_3, "a detail point, below the module's level: not written");
}

}  // namespace

int RunDemo(const Invocation& invocation) {
  const std::string keep = invocation.Value("keep");
  korvil_attach::Options traceTo;  // --trace-to NAME: into that shared trace buffer
  traceTo.bufferName = invocation.Value("trace-to");
  // Value alone cannot tell an option given without text from one that is absent, so Has is asked
  // as well.
  if (invocation.Has("keep") && keep.empty()) return invocation.UsageError("--keep needs a folder");
  if (invocation.Has("trace-to") && traceTo.bufferName.empty())
    return invocation.UsageError("--trace-to needs a buffer name");
  std::ostream& out = std::cout;
  // Declared ahead of the scratch directory and the children, so it is destroyed after them and
  // the ending signals stay blocked during the clean-up. A signal that arrives meanwhile stays
  // pending until DemoContext::Interrupted takes it.
  const EndingSignalsBlocked blocked;
  // Read before either attach call below, since it is printed as the count of points met before
  // the attach.
  const std::uint32_t countedBeforeAttach = korvil_state.pointsBeforeInit;
  // With a buffer already attached, the name given is not used and the demo goes on with the one
  // in place.
  if (!traceTo.bufferName.empty() && !korvil_attach::IsAttached() &&
      !korvil_attach::Attach(traceTo)) {
    std::cerr << "tolvane demo: " << LineText(korvil_attach::LastError()) << "\n";
    return 1;
  }
  if (!korvil_attach::EnsureAttached()) {
    std::cerr << "tolvane: could not attach a trace buffer\n";
    return 1;
  }
  DemoScratch scratch(keep);
  if (!scratch.Ready()) {
    std::cerr << "tolvane demo: " << LineText(scratch.Problem()) << "\n";
    return 1;
  }
  const Headings heading(out);
  heading("the demo's private directory");
  out << "directory\t" << LineText(scratch.Root())
      << (scratch.Kept() ? "\tkept" : "\tremoved at the end") << "\n";
  for (const auto& [name, value] : scratch.Settings())
    out << name << "\t" << LineText(value) << "\n";
  heading("the trace instance");
  out << "process\t" << LineText(korvil_instance.processName) << "\n"
      << "instance\t" << korvil_instance.instanceNumber << "\n"
      << "thread-slot\t" << korvil_thread_slot() << "\n"
      << "points-before-attach\t" << countedBeforeAttach << "\n";

  const Road roads[] = {
      {"start-up", "road 1: a controller process's start-up and its IPC objects", WalkStartUp},
      {"command", "road 2: a command document", WalkCommand},
      {"workdir", "road 3: a working-directory clean-up", WalkWorkDirCleanUp},
      {"processes", "road 4: a controller start and shutdown", WalkProcesses},
  };
  Walked walked[std::size(roads)];
  const char* stopAt = getenv("TOLVANE_DEMO_STOP_AT");
  {
    // The inner block ends the children before the directory is removed: ahead of scratch.Remove()
    // on the normal way, and ahead of the destruction of scratch on the interrupted return.
    DemoChildren children(blocked);
    DemoContext context{out, scratch, children, stopAt != nullptr ? stopAt : "", 0};
    for (std::size_t i = 0; i < std::size(roads); ++i) {
      // A null road name only looks for a pending signal; the stop hook cannot match here.
      if (context.Interrupted(nullptr)) break;
      heading(roads[i].title);
      // Taken before the road starts, so that the read afterwards returns this road's records and
      // not those of earlier ones.
      const korvil_attach::Mark mark = korvil_attach::MarkNow();
      if (i == 0) TraceTheFrame();
      walked[i].ok = roads[i].walk(context);
      for (const korvil_attach::Record& record : korvil_attach::ReadOwnSince(mark))
        walked[i].trace.push_back(LineText(korvil_attach::FormatLine(record)));
      out << "-> " << (walked[i].ok ? "as expected" : "NOT as expected") << "\n";
      // A road that was interrupted returns false like a failed one; the stored signal tells them
      // apart and keeps the next road from starting.
      if (context.signal != 0) break;
    }
    children.StopAll();
    if (context.signal != 0) {
      out.flush();
      // The shell's convention for a process ended by a signal: SIGINT (2) gives 130, SIGTERM (15)
      // gives 143.
      return 128 + context.signal;
    }
  }

  heading("the trace the library wrote, road by road");
  bool allOk = true;
  for (std::size_t i = 0; i < std::size(roads); ++i) {
    out << "-- " << roads[i].name << "\n";
    for (const std::string& line : walked[i].trace) out << line << "\n";
    // Compares the eight characters that follow the first four of a formatted line. The space at
    // the end matters: it keeps lines of this program's own module, tolvane_demo, from counting as
    // the library's. A line must have at least four characters, or compare throws.
    if (std::none_of(walked[i].trace.begin(), walked[i].trace.end(),
                     [](const std::string& line) { return line.compare(4, 8, "tolvane ") == 0; }))
      out << "(nothing of the library's: it traces this road only when a step fails)\n";
    allOk = allOk && walked[i].ok;
  }
  out << "counters\t" << CountersText(CurrentTraceCounters()) << "\n";
  heading("summary");
  for (std::size_t i = 0; i < std::size(roads); ++i)
    out << roads[i].name << "\t" << (walked[i].ok ? "ok" : "FAILED") << "\n";
  // Tested before allOk, so a directory that cannot be removed gives 1 even when every road went
  // well.
  if (!scratch.Remove()) {
    std::cerr << "tolvane demo: could not remove " << LineText(scratch.Root()) << "\n";
    return 1;
  }
  return allOk ? 0 : 1;
}

}  // namespace tolvane_cli
