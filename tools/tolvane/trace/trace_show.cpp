// `tolvane trace show NAME|FILE [--follow] [--level LEVEL] [--label NAME] [--process NAME]`:
// every entry as one line, entries of all processes in one order; --follow and -n N are
// trace_follow.cpp's.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "common/command_line.h"
#include "common/line_text.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_reader.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {
namespace {

std::string TimeText(const korvil_attach::TraceImage& image, std::uint64_t monotonicNs) {
  const std::uint64_t wall = image.WallOf(monotonicNs);
  const time_t seconds = static_cast<time_t>(wall / 1000000000u);
  tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06u", parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<unsigned>(wall % 1000000000u / 1000u));
  return text;
}

}  // namespace

std::string TraceLine(const korvil_attach::TraceImage& image, const korvil_attach::ImageEntry& e) {
  std::string line = TimeText(image, e.timeNs) + " " + e.process;
  if (e.instance != 0) line += "[" + std::to_string(e.instance) + "]";
  // The entry's own line as the in-process reader gives it. Names and texts come from whatever
  // wrote into the buffer: escaped, one entry stays one line.
  line += " t" + std::to_string(e.thread) + " " + korvil_attach::FormatLine(e);
  return LineText(line);
}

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

void PrintLostBefore(const korvil_attach::TraceImage& image) {
  // Each segment's claim names the claim it replaced and how many entries that one held: lost.
  std::uint64_t lost = 0;
  for (const korvil_attach::TraceImage::Claim& c : image.Claims())
    if (c.prevClaim != 0) lost += c.prevCount;
  if (lost != 0) std::cout << image.OverflowText(lost) << "\n";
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
  image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
    if (filter.Passes(e)) std::cout << TraceLine(image, e) << "\n";
  });
  return 0;
}

}  // namespace tolvane_cli
