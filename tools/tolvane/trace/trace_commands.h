// The subcommands of `tolvane trace` and what they share.
#pragma once

#include <cstdint>
#include <string>

#include "commands.h"
#include "korvil_attach/korvil_image.h"

namespace tolvane_cli {

// The filters of show (and export): the most detailed level, a label, a process name.
struct TraceFilter {
  unsigned maxLevel = 9;
  std::string label;
  std::string process;
  // Takes --level, --label and --process; false after the usage error.
  bool Take(const Invocation& invocation);
  bool Passes(const korvil_attach::ImageEntry& entry) const;
};

// One entry as a line: time, process[instance], writer, level, label, file:line, text.
std::string TraceLine(const korvil_attach::TraceImage& image,
                      const korvil_attach::ImageEntry& entry);

class TraceSource;

// Opens what a trace command reads: a trace file, or a live buffer by its name. A path (a name
// with a slash, which no buffer has) of something that is no regular file is refused with the
// reason, so is a file that can't be opened, and a file that fails while it is read is a failure
// too, not an abort.
bool OpenTraceSource(TraceSource& source, const std::string& nameOrFile, std::string& error);

// Whether `nameOrFile` is a path that no buffer's name can be: it names a trace file or nothing.
bool OnlyAFile(const std::string& nameOrFile);

// Prints "tolvane: trace WHAT: ERROR" on standard error, escaped, and answers 1.
int TraceFailed(const std::string& what, const std::string& error);

// The sub-commands, each given the arguments from its own name on.
int ShowTrace(const Invocation& invocation);
int ListTraceLevels(const Invocation& invocation);
int SetTraceLevel(const Invocation& invocation);
int SaveTrace(const Invocation& invocation);
int RemoveTrace(const Invocation& invocation);
int ExportTrace(const Invocation& invocation);
int RunWithTrace(const Invocation& invocation);
// What the ring had overwritten before this look, as show's first line (nothing when none).
void PrintLostBefore(const korvil_attach::TraceImage& image);
// The line that says `lost` entries are gone, in the buffer's own words, escaped as an entry's
// text is: the words come from whatever made the buffer or the file.
std::string LostLine(const korvil_attach::TraceImage& image, std::uint64_t lost);
// show --follow and show -n N.
int FollowTrace(const Invocation& invocation, const TraceFilter& filter);
int ListTraces(const Invocation& invocation);
// trace remove --stale.
int RemoveStaleTraces(const Invocation& invocation);

}  // namespace tolvane_cli
