// The built-in sample: what a host sees of the library on this machine, and the trace of it read
// back from a buffer this program attaches (the library itself never attaches one).
#include <iostream>

#include "commands.h"
#include "korvil/korvil_instance.h"
#include "korvil/korvil_state.h"
#include "korvil/korvil_trace.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "tolvane/vcpathinfo.h"
#include "tolvane/vcsystemmetrics.h"

KORVIL_MODULE("tolvane_demo");

namespace tolvane_cli {

// Takes either no arguments or exactly "--trace-to NAME"; anything else gets the usage text.
int RunDemo(const Args& args) {
  korvil_attach::Options options;
  if (args.size() == 2 && args[0] == "--trace-to")
    options.bufferName = args[1];
  else if (!args.empty())
    return Usage();
  // Copied before attaching, so the number printed below is the count as it stood without a buffer
  // of this command's.
  const std::uint32_t countedBeforeAttach = korvil_state.pointsBeforeInit;
  // Attach is called only when no buffer is attached yet. A failure ends the command before
  // anything goes to standard output.
  if (!korvil_attach::IsAttached() && !korvil_attach::Attach(options)) {
    std::cerr << "tolvane: could not attach a trace buffer\n";
    return 1;
  }
  // Taken before the work, so that the read-back at the end leaves out what an already attached
  // buffer held earlier.
  const korvil_attach::Mark mark = korvil_attach::MarkNow();

  std::cout << "== trace instance\n"
            << "process\t" << korvil_instance.processName << "\n"
            << "instance\t" << korvil_instance.instanceNumber << "\n"
            << "thread-slot\t" << korvil_thread_slot() << "\n"
            << "points-before-attach\t" << countedBeforeAttach << "\n";

  const CVCSystemMetrics metrics;
  // The two counter readings enclose only the path printing. Their difference is cut to 32 bits
  // for %u, which at 1000000000 ticks/s holds about 4.29 seconds.
  const LARGE_INTEGER start = metrics.GetPerformanceCount();
  std::cout << "\n== resolved paths\n";
  PrintPaths({});
  const LARGE_INTEGER end = metrics.GetPerformanceCount();

  const std::string controllerDir = CVCPathInfo::GetUserTempDirPath().generic_string();
  KORVIL_TRACE(KORVIL_LEVEL_INF, "resolved %d paths in %u ticks", 6,
               static_cast<std::uint32_t>(end.QuadPart - start.QuadPart));
  KORVIL_TRACE_TEXT(KORVIL_LEVEL_INF, "controller directory \"%s\"", controllerDir.c_str());
  KORVIL_TRACE(KORVIL_LEVEL_3, "a detail point, below the module's level: not written");
  KORVIL_TRACE(KORVIL_LEVEL_WRN, "counter frequency %'u ticks/s", 1000000000u);

  std::cout << "\n== trace read back\n";
  // Reads the records back in the same process, after the trace points above have run.
  for (const std::string& line : korvil_attach::LinesSince(mark)) std::cout << line << "\n";
  return 0;
}

}  // namespace tolvane_cli
