// tolvane ipc [--create] [--hold] FILE: opens every semaphore and shared memory that an NCU
// configuration file names, through the library's creators, and reports each result. With
// --create it first makes them (and gives them up again before it ends: a name goes once no other
// process holds it); with --hold it keeps them until it is interrupted, as a test bench for a
// controller under test.
#include <signal.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include "commands.h"
#include "common/ending_signals.h"
#include "common/file_system.h"
#include "common/input_file.h"
#include "common/line_text.h"
#include "halvek/QelIniFileTool.h"
#include "ipc_objects.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "ncu_sections.h"
#include "tolvane/vcncuconfigreader.h"

namespace tolvane_cli {

int RunIpc(const Invocation& invocation) {
  const bool create = invocation.Has("create");
  const bool hold = invocation.Has("hold");
  const std::string& file = invocation.arguments[0];
  if (hold && !create) return invocation.UsageError("--hold needs --create");

  std::string unreadable;
  if (!ReadableInput(file, CQelIniFileTool::kMaxFileBytes, unreadable)) {
    std::cerr << "tolvane ipc: " << LineText(file) << ": can't be read: " << unreadable << "\n";
    return 1;
  }

  const EndingSignalsBlocked blocked;
  const bool traced = korvil_attach::EnsureAttached();
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  const CVCNcuConfigReader reader(PathOf(file));
  const NcuSections sections = ReadNcuSections(reader);
  IpcReport report(std::cout);
  if (!sections.shmListRead || !sections.semaphoreListRead) ++report.failures;
  int signal = 0;
  bool readerGone = false;
  {
    MadeIpcObjects made;
    if (create) CreateIpcObjects(reader, sections, made, report);
    OpenIpcObjects(reader, sections, report);
    if (traced)
      for (const korvil_attach::Record& record : korvil_attach::ReadOwnSince(mark))
        if (record.level <= 4)
          std::cerr << "tolvane: " << LineText(korvil_attach::FormatLine(record)) << "\n";
    if (hold && !report.Gone()) {
      errno = 0;
      std::cout << "holding; interrupt to remove what was created" << std::endl;
      if (!std::cout)
        report.writeError = errno != 0 ? errno : EIO;
      else  // the way a hold is meant to end; a reader of the report that goes away ends it too
        readerGone = WaitForEndingSignalOrGoneOutput() == 0;
    } else {
      signal = TakePendingEndingSignal();
    }
  }
  // What was made is given up now, whichever way the command ended.
  if (report.Gone() || readerGone) {
    std::cerr << "tolvane ipc: stopped, the output can't be written"
              << (report.Gone() ? std::string(": ") + std::strerror(report.writeError)
                                : std::string(": its reader went away"))
              << (create ? "; what was created is removed" : "") << "\n";
    return 1;
  }
  if (signal != 0) return 128 + signal;
  return report.failures == 0 ? 0 : 1;
}

}  // namespace tolvane_cli
