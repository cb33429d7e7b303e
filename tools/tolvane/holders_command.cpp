// tolvane holders PATH...: the processes that hold each file open (or mapped, or as executable,
// working directory or root). This program itself is left out, as fuser leaves itself out: it
// holds only what it inherited from whoever started it.
#include <unistd.h>

#include <iostream>
#include <list>

#include "commands.h"
#include "halvek/QelFileHandleHelper.h"
#include "line_text.h"

namespace tolvane_cli {

int PrintHolders(const Args& args) {
  if (args.empty()) return Usage();
  const CQelFileHandleHelper handles;
  bool anyHeld = false;
  std::list<QelFileHandleInfo> holders;
  for (const std::string& file : args) {
    if (!handles.GetFileLockingProcesses(file, holders)) {
      std::cerr << "tolvane holders: can't examine " << LineText(file) << "\n";
      continue;
    }
    holders.remove_if([](const QelFileHandleInfo& holder) {
      return holder.processId == static_cast<std::uint32_t>(getpid());
    });
    if (holders.empty()) continue;
    anyHeld = true;
    std::cout << LineText(file) << "\t";
    const char* separator = "";
    for (const QelFileHandleInfo& holder : holders) {
      std::cout << separator << holder.processId;
      separator = " ";
    }
    std::cout << "\n";
  }
  return anyHeld ? 0 : 1;
}

}  // namespace tolvane_cli
