// The attach when the library is loaded: a host started with TOLVANE_TRACE=NAME (and the
// library preloaded, or linked) joins the shared buffer NAME before its own start-up runs, so
// that every trace point it passes is written there. The library libtolvane itself never
// attaches; this is the attach step's library, which a host chooses to load.
#include <unistd.h>

#include <string>

#include "korvil_attach/korvil_attach.h"
#include "korvil_attach/korvil_attach_export.h"
#include "korvil_environment.h"

extern "C" KORVIL_ATTACH_EXPORT const bool korvil_attach_on_load = true;

namespace {

// A program's definition of the switch stands in for the one above: read through the symbol,
// never folded into the constant.
bool AttachOnLoad() {
  const volatile bool* const wanted = &korvil_attach_on_load;
  return *wanted;
}

// A host that knows nothing of tracing is told once, on standard error, why its trace goes
// nowhere; it runs on untraced.
__attribute__((constructor)) void AttachWhenLoaded() {
  std::string name;
  if (!korvil_attach::detail::ReadEnvironment(korvil_attach::kTraceVariable, name) ||
      name.empty() || !AttachOnLoad())
    return;
  if (korvil_attach::AttachFromEnvironment() || korvil_attach::LastError().empty()) return;
  // The name comes from the environment: a control character in it is shown as '?', so the
  // message stays one line and sends nothing to the terminal.
  std::string line = std::string("korvil_attach: ") + korvil_attach::kTraceVariable + "=" + name +
                     ": " + korvil_attach::LastError();
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  line += "\n";
  const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  (void)written;
}

}  // namespace
