// The subcommands of `tolvane trace` and what they share.
#pragma once

#include <string>

#include "commands.h"
#include "korvil_attach/korvil_image.h"

namespace tolvane_cli {

// The filters of show (and export): the most detailed level, a label, a process name.
struct TraceFilter {
  unsigned maxLevel = 9;
  std::string label;
  std::string process;
  // Reads the arguments from `from` on: one source and the options; false for a usage error.
  bool Parse(const Args& args, std::size_t from, std::string& source, bool& follow);
  bool Passes(const korvil_attach::ImageEntry& entry) const;
};

// A level by its name ("INF") or number.
bool ParseLevel(const std::string& text, unsigned& level);

// One entry as a line: time, process[instance], writer, level, label, file:line, text.
std::string TraceLine(const korvil_attach::TraceImage& image,
                      const korvil_attach::ImageEntry& entry);

int ShowTrace(const Args& args);
int ExportTrace(const Args& args);

}  // namespace tolvane_cli
