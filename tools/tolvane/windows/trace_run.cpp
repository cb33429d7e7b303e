// `tolvane trace run` on Windows: a command is to start with the shared buffer attached through
// TOLVANE_TRACE, which needs the buffer first; the attach step's refusal of it is the answer
// while shared buffers are not there. What stands in for preloading the attach library is not
// built yet either, so a buffer that is there is refused with that reason.
#include "korvil_attach/korvil_shared.h"
#include "trace/trace_commands.h"

namespace tolvane_cli {

int RunWithTrace(const Invocation& invocation) {
  const std::string& name = invocation.arguments[0];
  korvil_attach::Mapping mapping;
  std::string error;
  if (!korvil_attach::OpenExisting(name, mapping, error)) return TraceFailed(name, error);
  korvil_attach::Unmap(mapping);
  return TraceFailed(name,
                     "running a command with the buffer attached is not available on "
                     "Windows yet");
}

}  // namespace tolvane_cli
