// `tolvane trace show NAME|FILE [--follow] [--level LEVEL] [--label NAME] [--process NAME]`:
// every entry as one line, entries of all processes in one order; with --follow, new entries
// as they are written, and what was lost between two looks as the overflow message.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

#include "common/command_line.h"
#include "common/line_text.h"
#include "common/output_gone.h"
#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_reader.h"
#include "trace_commands.h"
#include "trace_source.h"

namespace tolvane_cli {
namespace {

volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

constexpr useconds_t kFollowPeriodUs = 20000;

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

int ShowTrace(const Invocation& invocation) {
  TraceFilter filter;
  if (!filter.Take(invocation)) return 2;
  const std::string& name = invocation.arguments[0];
  const bool follow = invocation.Has("follow");
  TraceSource source;
  std::string error;
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
  // Followed, a buffer that is not there yet is waited for: the viewer may start first.
  bool waited = false;
  while (!OpenTraceSource(source, name, error)) {
    if (!follow || error != "no trace buffer \"" + name + "\"" || interrupted != 0) {
      std::cerr << "tolvane: trace " << LineText(name) << ": " << LineText(error) << "\n";
      return interrupted != 0 ? 0 : 1;
    }
    if (!waited) std::cerr << "tolvane: waiting for trace buffer " << LineText(name) << "\n";
    waited = true;
    usleep(kFollowPeriodUs * 5);
  }
  const korvil_attach::TraceImage& image = source.image();
  // Every entry is shown or counted as lost, once. By claim still in the ring: the next place to
  // show and how many of its entries were shown.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint64_t>> seen;
  std::uint64_t shownOfGone = 0;  // entries shown of claims the ring has since overwritten
  std::uint64_t reported = 0;     // entries reported as lost
  auto look = [&]() {
    // The ring counts every entry it overwrote or refused. Those of them shown by an earlier look
    // are no loss: they are the entries of claims shown and gone since. The counts are taken
    // before the claims: a claim overwritten in between is subtracted before the ring counts it,
    // so a look never says more than was lost, and the next one catches up.
    const std::uint64_t counted = image.Overwritten() + image.Refused();
    std::set<std::uint64_t> present;
    for (const korvil_attach::TraceImage::Claim& c : image.Claims())
      if (c.claim != 0) present.insert(c.claim);
    for (auto it = seen.begin(); it != seen.end();) {
      if (present.count(it->first) != 0) {
        ++it;
        continue;
      }
      shownOfGone += it->second.second;
      it = seen.erase(it);
    }
    const std::uint64_t lost = counted > shownOfGone ? counted - shownOfGone : 0;
    if (lost > reported) {
      std::cout << image.OverflowText(lost - reported) << "\n";
      reported = lost;
    }
    image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
      auto& place = seen[e.claim];
      if (e.offset < place.first && place.second != 0) return;
      place.first = e.offset + 1;
      ++place.second;
      if (filter.Passes(e)) std::cout << TraceLine(image, e) << "\n";
    });
  };
  look();
  if (!follow || !source.live()) return 0;

  while (interrupted == 0) {
    std::cout.flush();
    // Nobody reads any more: the follow ends (the exit status says that the output failed).
    if (!std::cout) return 1;
    if (OutputGone()) {
      std::cerr << "tolvane: trace " << LineText(name) << ": the reader of the output went away\n";
      return 1;
    }
    const bool last = image.ProcessMask() == 0;
    usleep(kFollowPeriodUs);
    if (!source.Refresh(error)) {
      std::cerr << "tolvane: trace " << LineText(name) << ": " << LineText(error) << "\n";
      return 1;
    }
    look();
    if (last && image.ProcessMask() == 0) {
      // Nothing is written any more: the look above counted the last of what was lost.
      std::cout << "-- every process of trace buffer " << LineText(name) << " has left\n";
      return 0;
    }
  }
  return 0;
}

}  // namespace tolvane_cli
