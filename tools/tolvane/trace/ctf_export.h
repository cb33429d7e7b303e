// `tolvane trace export NAME|FILE --format ctf DIR`: the entries as a CTF trace that the Linux
// trace tools read (a metadata file and a data stream per writer of each process).
#pragma once

#include <string>

#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

// What export selects: the filters of show and a window in seconds after the first entry
// (`untilS` < 0: to the end).
struct TraceSelection {
  TraceFilter filter;
  double sinceS = 0;
  double untilS = -1;
};

// Writes the trace into `dir`, which must be new or empty. Answers the exit status; a failure
// is said on standard error.
int ExportCtf(const TraceSource& source, const std::string& sourceName,
              const TraceSelection& selection, const std::string& dir);

}  // namespace tolvane_cli
