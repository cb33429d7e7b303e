// `tolvane trace save NAME FILE` keeps a snapshot of a live buffer as a trace file;
// `tolvane trace remove NAME` removes a buffer that no process uses any more.
#include "common/file_system.h"
#include "korvil_attach/korvil_shared.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

int SaveTrace(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  TraceSource source;
  std::string error;
  // NAME is a live buffer's, also when a file of that name lies here (trace save run1 run1).
  if (!source.OpenBuffer(args[0], error))
    return TraceFailed(args[0], KindOf(args[0]) == PathKind::kRegular
                                    ? std::string("is a file, not a live buffer")
                                    : error);
  const korvil_attach::Mapping& m = source.mapping();
  if (!korvil_attach::SaveLiveFile(args[1], m.base, m.offsets, m.geometry, 1000000000u, error))
    return TraceFailed(args[0], error);
  return 0;
}

int RemoveTrace(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  if (invocation.Has("stale") != args.empty())
    return invocation.UsageError(args.empty() ? "needs NAME or --stale"
                                              : "NAME or --stale, not both");
  if (args.empty()) return RemoveStaleTraces(invocation);
  std::string error;
  if (!korvil_attach::RemoveShared(args[0], error)) return TraceFailed(args[0], error);
  return 0;
}

}  // namespace tolvane_cli
