// `tolvane trace levels NAME` lists the labels of a buffer or trace file with their levels;
// `tolvane trace level NAME LABEL LEVEL` sets one in every process at its next point, and presets
// it for a module that has not registered yet.
#include <iostream>

#include "common/command_line.h"
#include "common/json_text.h"
#include "common/line_text.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_levels.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {

// The text and JSON forms walk the same Labels() of the opened source. A failed open returns
// before any label is printed.
int ListTraceLevels(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, args[0], error)) return TraceFailed(args[0], error);
  if (invocation.Has("json")) {
    std::vector<std::string> records;
    for (const korvil_attach::ImageLabel& label : source.image().Labels()) {
      JsonObject record;
      record.String("label", label.name)
          .Number("level", label.level)
          .String("level-name", korvil_level_name(label.level));
      // A label without a channel still gets the key, with null, so each record has the same set
      // of keys.
      if (label.channelLabel)
        record.Number("channel", label.channel);
      else
        record.Json("channel", "null");
      records.push_back(record.Bool("preset", label.preset).Text());
    }
    std::cout << JsonLines(records) << "\n";
    return 0;
  }
  for (const korvil_attach::ImageLabel& label : source.image().Labels()) {
    // The first three columns are always there. The channel and preset columns appear only when
    // they apply, so a line with just "preset" has it fourth and a reader must go by the word, not
    // the position.
    std::cout << LineText(label.name) << "\t" << label.level << "\t"
              << korvil_level_name(label.level);
    if (label.channelLabel) std::cout << "\tchannel " << label.channel;
    if (label.preset) std::cout << "\tpreset";
    std::cout << "\n";
  }
  return 0;
}

// Parses the level before it touches the buffer, so a bad level is a usage error even when the
// buffer does not exist. OpenExisting makes no buffer, so a missing one is a failure here.
int SetTraceLevel(const Invocation& invocation) {
  const Args& args = invocation.arguments;
  unsigned level = 0;
  if (!ParseLevel(args[2], level))
    return invocation.UsageError(args[2] + ": not a level (" + LevelChoices() + ")");
  korvil_attach::Mapping mapping;
  std::string error;
  if (!korvil_attach::OpenExisting(args[0], mapping, error)) return TraceFailed(args[0], error);
  const korvil_attach::LevelChange change =
      korvil_attach::SetLabelLevel(mapping, args[1], level, error);
  // Unmapped before the result is examined, so the refused and the successful path both release
  // the mapping; `change` and `error` do not depend on it.
  korvil_attach::Unmap(mapping);
  if (change == korvil_attach::LevelChange::kRefused) return TraceFailed(args[0], error);
  // A preset counts as success like a direct change, and only the last column tells them apart.
  std::cout << LineText(args[1]) << "\t" << level << "\t" << korvil_level_name(level)
            << (change == korvil_attach::LevelChange::kPreset ? "\tpreset" : "") << "\n";
  return 0;
}

}  // namespace tolvane_cli
