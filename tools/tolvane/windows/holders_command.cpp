// tolvane holders PATH... on Windows: the processes that hold each file open, as the file-handle
// helper finds them (the Restart Manager, or the system's handle table), one record per process
// with its access ("handle") and its image name. The user of another process is not looked up:
// the field holds "-". This program itself is left out.
#include <windows.h>

#include <iostream>
#include <list>
#include <vector>

#include "commands.h"
#include "common/file_system.h"
#include "common/input_file.h"
#include "common/json_text.h"
#include "common/line_text.h"
#include "halvek/QelFileHandleHelper.h"
#include "kernel/text_encoding.h"

namespace tolvane_cli {

int PrintHolders(const Invocation& invocation) {
  const bool json = invocation.Has("json");
  bool anyHeld = false;
  std::vector<std::string> records;
  const CQelFileHandleHelper helper;
  for (const std::string& file : invocation.arguments) {
    std::list<QelFileHandleInfo> holders;
    if (!helper.GetFileLockingProcesses(PathOf(file), holders)) {
      std::cerr << "tolvane holders: can't examine " << LineText(file) << ReasonOf(file) << "\n";
      continue;
    }
    std::vector<std::string> held;
    for (const QelFileHandleInfo& holder : holders) {
      if (holder.processId == GetCurrentProcessId()) continue;
      const std::string command = kernel::WideToUtf8(holder.processName);
      anyHeld = true;
      if (json) {
        held.push_back(JsonObject()
                           .Number("pid", holder.processId)
                           .Strings("access", {"handle"})
                           .String("command", command)
                           .Text());
        continue;
      }
      std::cout << LineText(file) << "\t" << holder.processId << "\t-\thandle\t"
                << LineText(command) << "\n";
    }
    if (json)
      records.push_back(JsonObject().String("path", file).Json("holders", JsonList(held)).Text());
  }
  if (json) std::cout << JsonLines(records) << "\n";
  return anyHeld ? 0 : 1;
}

}  // namespace tolvane_cli
