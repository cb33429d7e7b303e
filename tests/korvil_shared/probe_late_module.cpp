// A second module of the probe, whose label the tests preset before it registers.
#include "korvil/korvil_trace.h"

KORVIL_MODULE("probe_late");

void WriteLatePoints() {
  KORVIL_TRACE(KORVIL_LEVEL_WRN, "late warning");
  KORVIL_TRACE(KORVIL_LEVEL_SYS_WRN, "late system warning");
}
