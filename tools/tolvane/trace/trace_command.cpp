// `tolvane trace`: watches, saves and steers a shared trace buffer or reads a trace file. One
// row per sub-command; the dispatch and the trace command's help are made from this table.
#include <iostream>
#include <iterator>

#include "common/line_text.h"
#include "trace_commands.h"

namespace tolvane_cli {

int TraceFailed(const std::string& what, const std::string& error) {
  // Names come from the user and the buffer: escaped, as in every record.
  std::cerr << "tolvane: trace " << LineText(what) << ": " << LineText(error) << "\n";
  return 1;
}

namespace {

constexpr Command kTraceCommands[] = {
    {"show", "NAME|FILE [--follow] [--level L] [--label L] [--process P]",
     "print every entry as one line; with --follow, new entries as they are written", ShowTrace},
    {"levels", "NAME", "list the labels and their levels", ListTraceLevels},
    {"level", "NAME LABEL N", "set a label's level in every process of a buffer", SetTraceLevel},
    {"save", "NAME FILE", "save a live buffer as a trace file", SaveTrace},
    {"remove", "NAME", "remove a buffer that no process uses", RemoveTrace},
    {"export", "NAME|FILE --format chrome|csv [--since S] [--until S] OUT",
     "export the entries as Chrome trace events or CSV", ExportTrace},
};

}  // namespace

CommandTable TraceCommands() { return {kTraceCommands, std::size(kTraceCommands)}; }

int RunTrace(const Args& args) {
  if (args.empty()) return Usage();
  for (const Command& command : kTraceCommands)
    if (args[0] == command.name) return command.run(args);
  return Usage();
}

}  // namespace tolvane_cli
