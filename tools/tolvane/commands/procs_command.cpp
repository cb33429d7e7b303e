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
    ids.erase(std::remove(ids.begin(), ids.end(), static_cast<unsigned long>(getpid())), ids.end());
    anyRunning = anyRunning || !ids.empty();
    if (json) {
      std::vector<std::string> numbers;
      for (const unsigned long id : ids) numbers.push_back(std::to_string(id));
      records.push_back(
          JsonObject().String("name", program).Json("pids", JsonList(numbers)).Text());
    } else if (!ids.empty()) {
      PrintIdListRecord(std::cout, program, ids);
    }
  }
  if (json) std::cout << JsonLines(records) << "\n";
  return anyRunning ? 0 : 1;
}

}  // namespace tolvane_cli
