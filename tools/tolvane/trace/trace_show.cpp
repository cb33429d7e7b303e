// `tolvane trace show NAME|FILE [--follow] [--level LEVEL] [--label NAME] [--process NAME]`:
// every entry as one line, entries of all processes in one order; --follow and -n N are
// trace_follow.cpp's.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/command_line.h"
#include "common/line_text.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_reader.h"
#include "trace_commands.h"
#include "trace_line.h"
#include "trace_source.h"

namespace tolvane_cli {
namespace {

// Output in blocks of about this size, written as they fill.
constexpr std::size_t kBlockBytes = std::size_t{1} << 16;

}  // namespace

bool TraceFilter::Take(const Invocation& invocation) {
  for (const auto& [option, value] : invocation.options) {
    if (option == "level" && !ParseLevel(value, maxLevel)) {
      invocation.UsageError("--level " + value + ": not a level (" + LevelChoices() + ")");
      return false;
    }
    if (option == "label") label = value;
    if (option == "process") process = value;
  }
  return true;
}

bool TraceFilter::Passes(const korvil_attach::ImageEntry& e) const {
  if (e.level > maxLevel && e.level <= KORVIL_LEVEL_3) return false;
  if (!label.empty() && e.label != label) return false;
  if (!process.empty() && e.process != process) return false;
  return true;
}

std::string LostLine(const korvil_attach::TraceImage& image, std::uint64_t lost) {
  return LineText(image.OverflowText(lost));
}

void PrintLostBefore(const korvil_attach::TraceImage& image) {
  // The ring counts every entry it overwrote or refused: none of them is there to be shown.
  const std::uint64_t lost = image.Overwritten() + image.Refused();
  if (lost != 0) std::cout << LostLine(image, lost) << "\n";
}

int ShowTrace(const Invocation& invocation) {
  TraceFilter filter;
  if (!filter.Take(invocation)) return 2;
  if (invocation.Has("follow") || invocation.Has("lines")) return FollowTrace(invocation, filter);
  const std::string& name = invocation.arguments[0];
  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, name, error)) return TraceFailed(name, error);
  const korvil_attach::TraceImage& image = source.image();
  PrintLostBefore(image);
  TraceLineWriter lines(image);
  std::string block;
  block.reserve(kBlockBytes + 4096);
  image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
    if (!filter.Passes(e)) return;
    lines.Append(block, e);
    if (block.size() < kBlockBytes) return;
    std::cout.write(block.data(), static_cast<std::streamsize>(block.size()));
    block.clear();
  });
  std::cout.write(block.data(), static_cast<std::streamsize>(block.size()));
  return 0;
}

}  // namespace tolvane_cli
