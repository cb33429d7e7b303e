// `tolvane trace save NAME FILE` keeps a snapshot of a live buffer as a trace file;
// `tolvane trace remove NAME` removes a buffer that no process uses any more.
#include "korvil_attach/korvil_shared.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

int SaveTrace(const Args& args) {
  if (args.size() != 3) return Usage();
  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, args[1], error)) return TraceFailed(args[1], error);
  if (!source.live()) return TraceFailed(args[1], "is a trace file already");
  if (!korvil_attach::SaveFile(args[2], source.snapshot(), 1000000000u, error))
    return TraceFailed(args[1], error);
  return 0;
}

int RemoveTrace(const Args& args) {
  if (args.size() != 2) return Usage();
  std::string error;
  if (!korvil_attach::RemoveShared(args[1], error)) return TraceFailed(args[1], error);
  return 0;
}

}  // namespace tolvane_cli
