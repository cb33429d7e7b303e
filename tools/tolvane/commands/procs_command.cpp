// tolvane procs NAME|PATH...: the running processes of each program. A name (no slash) matches
// the base name of a process's executable; a path matches the file, as process control finds it.
// This program itself is left out.
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <vector>

#include "commands.h"
#include "common/input_file.h"
#include "common/json_text.h"
#include "common/line_text.h"
#include "halvek/QelProcCtrl.h"
#include "halvek_internal/proc_names.h"
#include "id_list_record.h"

namespace tolvane_cli {

int PrintProcesses(const Invocation& invocation) {
  const bool json = invocation.Has("json");
  const CQelProcCtrl processControl;
  bool anyRunning = false;
  std::vector<std::string> records;
  std::vector<unsigned long> ids;
  for (const std::string& program : invocation.arguments) {
    const bool byName = program.find('/') == std::string::npos;
    if (!(byName ? halvek::detail::ProcessIdsNamed(program, ids)
                 : processControl.GetAllAbidinglyPIDsOfProcess(program, ids))) {
      std::cerr << "tolvane procs: can't examine " << LineText(program)
                << (byName ? ": /proc can't be read" : ReasonOf(program)) << "\n";
      continue;
    }
    if (ReportProcessesOf(std::cout, program, ids, static_cast<unsigned long>(getpid()), json,
                          records))
      anyRunning = true;
  }
  if (json) std::cout << JsonLines(records) << "\n";
  return anyRunning ? 0 : 1;
}

}  // namespace tolvane_cli
