// tolvane distribute FILE|-: hands a command document to a listener that prints every call it
// receives, one line each; the distribution's warnings and errors go to standard error.
#include <iostream>
#include <string>

#include "commands.h"
#include "common/line_text.h"
#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_reader.h"
#include "printing_listener.h"
#include "text_input.h"
#include "tolvane/vcperformcommanddistributor.h"

namespace tolvane_cli {

int DistributeCommands(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  std::wstring text;
  if (!ReadWideText(args[0], text)) return 1;
  // A trace buffer of this program's own shows why a command was skipped or refused.
  const bool traced = korvil_attach::EnsureAttached();
  const korvil_attach::Mark mark = korvil_attach::MarkNow();
  PrintingListener listener(std::cout);
  const bool distributed = CVCPerformCommandDistributor(&listener).DistributeCommand(text.c_str());
  if (traced) {
    for (const korvil_attach::Record& record : korvil_attach::ReadOwnSince(mark)) {
      if (record.levelName == "ERR" || record.levelName == "WRN")
        std::cerr << "tolvane: " << record.levelName << " " << LineText(record.text) << "\n";
    }
  }
  if (!distributed) {
    std::cerr << "tolvane: " << LineText(args[0]) << ": the commands were not distributed\n";
    return 1;
  }
  return 0;
}

}  // namespace tolvane_cli
