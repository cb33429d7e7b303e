// The trace as this program shows it: a module's level set for the run, and the decoded lines
// written since a mark with the counters that say what did not make it into the buffer.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "korvil_attach/korvil_attach.h"

namespace tolvane_cli {

// Sets the level (0..9) of the module `name` in the attached buffer, also before the module has
// written its first point. False when nothing is attached or the label table is full.
bool SetModuleLevel(const std::string& name, std::uint8_t level);

// The level of the module `name` in the attached buffer; -1 when no label has that name.
int ModuleLevel(const std::string& name);

struct TraceCounters {
  std::uint32_t pointsBeforeAttach = 0;
  std::uint32_t lostLabels = 0;
  std::uint32_t lostMessages = 0;
  std::uint64_t overwritten = 0;
  std::uint64_t refused = 0;
};
TraceCounters CurrentTraceCounters();

// "points-before-attach=N<TAB>lost-labels=N<TAB>..."
std::string CountersText(const TraceCounters& counters);

// Every line this process wrote since `mark` (in a shared buffer, the other processes' are left
// out), escaped, one record a line. Answers the number of lines.
unsigned PrintTraceLinesSince(std::ostream& out, korvil_attach::Mark mark,
                              const std::string& prefix = {});

// The lines written since `mark`, as PrintTraceLinesSince prints them, then the counters line.
// Answers the number of lines before the counters.
unsigned PrintTraceSince(std::ostream& out, korvil_attach::Mark mark,
                         const std::string& prefix = {});

}  // namespace tolvane_cli
