// tolvane holders PATH...: the processes that hold each file open (or mapped, or as executable,
// working directory or root). This program itself is left out, as fuser leaves itself out: it
// holds only what it inherited from whoever started it.
#include <unistd.h>

#include <iostream>
#include <list>
#include <vector>

#include "commands.h"
#include "common/input_file.h"
#include "common/line_text.h"
#include "halvek/QelFileHandleHelper.h"
#include "id_list_record.h"

namespace tolvane_cli {

int PrintHolders(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  const CQelFileHandleHelper handles;
  bool anyHeld = false;
  std::list<QelFileHandleInfo> holders;
  for (const std::string& file : args) {
    if (!handles.GetFileLockingProcesses(file, holders)) {
      std::cerr << "tolvane holders: can't examine " << LineText(file) << ReasonOf(file) << "\n";
      continue;
    }
    std::vector<std::uint32_t> ids;
    for (const QelFileHandleInfo& holder : holders)
      if (holder.processId != static_cast<std::uint32_t>(getpid())) ids.push_back(holder.processId);
    if (ids.empty()) continue;
    anyHeld = true;
    PrintIdListRecord(std::cout, file, ids);
  }
  return anyHeld ? 0 : 1;
}

}  // namespace tolvane_cli
