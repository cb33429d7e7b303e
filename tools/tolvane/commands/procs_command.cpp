// tolvane procs EXE...: the running processes of each executable, as process control finds them.
#include <iostream>
#include <vector>

#include "commands.h"
#include "common/input_file.h"
#include "common/line_text.h"
#include "halvek/QelProcCtrl.h"
#include "id_list_record.h"

namespace tolvane_cli {

int PrintProcesses(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  const CQelProcCtrl processControl;
  bool anyRunning = false;
  std::vector<unsigned long> ids;
  for (const std::string& executable : args) {
    if (!processControl.GetAllAbidinglyPIDsOfProcess(executable, ids)) {
      std::cerr << "tolvane procs: can't examine " << LineText(executable) << ReasonOf(executable)
                << "\n";
      continue;
    }
    if (ids.empty()) continue;
    anyRunning = true;
    PrintIdListRecord(std::cout, executable, ids);
  }
  return anyRunning ? 0 : 1;
}

}  // namespace tolvane_cli
