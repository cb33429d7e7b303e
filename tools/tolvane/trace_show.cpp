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

#include "korvil/korvil_records.h"
#include "korvil_attach/korvil_reader.h"
#include "line_text.h"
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

bool ParseLevel(const std::string& text, unsigned& level) {
  for (unsigned l = 0; l <= KORVIL_LEVEL_3; ++l)
    if (text == korvil_level_name(l) || text == std::to_string(l)) {
      level = l;
      return true;
    }
  return false;
}

std::string TraceLine(const korvil_attach::TraceImage& image, const korvil_attach::ImageEntry& e) {
  std::string line = TimeText(image, e.timeNs) + " " + e.process;
  if (e.instance != 0) line += "[" + std::to_string(e.instance) + "]";
  // The entry's own line as the in-process reader gives it. Names and texts come from whatever
  // wrote into the buffer: escaped, one entry stays one line.
  line += " t" + std::to_string(e.thread) + " " + korvil_attach::FormatLine(e);
  return LineText(line);
}

bool TraceFilter::Parse(const Args& args, std::size_t from, std::string& source, bool& follow) {
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--follow") {
      follow = true;
    } else if (a == "--level" && hasValue) {
      if (!ParseLevel(args[++i], maxLevel)) return false;
    } else if (a == "--label" && hasValue) {
      label = args[++i];
    } else if (a == "--process" && hasValue) {
      process = args[++i];
    } else if (a.empty() || a[0] == '-' || !source.empty()) {
      return false;
    } else {
      source = a;
    }
  }
  return !source.empty();
}

bool TraceFilter::Passes(const korvil_attach::ImageEntry& e) const {
  if (e.level > maxLevel && e.level <= KORVIL_LEVEL_3) return false;
  if (!label.empty() && e.label != label) return false;
  if (!process.empty() && e.process != process) return false;
  return true;
}

int ShowTrace(const Args& args) {
  TraceFilter filter;
  std::string name;
  bool follow = false;
  if (!filter.Parse(args, 1, name, follow)) return Usage();
  TraceSource source;
  std::string error;
  signal(SIGINT, OnInterrupt);
  signal(SIGTERM, OnInterrupt);
  // Followed, a buffer that is not there yet is waited for: the viewer may start first.
  bool waited = false;
  while (!source.Open(name, error)) {
    if (!follow || error != "no trace buffer \"" + name + "\"" || interrupted != 0) {
      std::cerr << "tolvane: trace " << name << ": " << error << "\n";
      return interrupted != 0 ? 0 : 1;
    }
    if (!waited) std::cerr << "tolvane: waiting for trace buffer " << name << "\n";
    waited = true;
    usleep(kFollowPeriodUs * 5);
  }
  const korvil_attach::TraceImage& image = source.image();
  // Every entry a segment claim held is shown or counted as lost, once. By claim: the next
  // place to show and how many entries were seen.
  std::map<std::uint64_t, std::pair<std::uint32_t, std::uint64_t>> seen;
  std::set<std::uint64_t> settled;  // claims whose loss is counted
  std::uint64_t reported = 0;       // entries reported as lost
  auto look = [&]() {
    // A segment's claim names the claim it replaced and how many entries that one held: those
    // not seen are lost. This never counts more than was lost; the reckoning at the end
    // (from the ring's own counts) makes it exact.
    std::uint64_t lost = 0;
    for (const korvil_attach::TraceImage::Claim& c : image.Claims()) {
      if (c.prevClaim == 0 || !settled.insert(c.prevClaim).second) continue;
      const auto it = seen.find(c.prevClaim);
      const std::uint64_t shownOfIt = it != seen.end() ? it->second.second : 0;
      if (c.prevCount > shownOfIt) lost += c.prevCount - shownOfIt;
    }
    if (lost != 0) {
      std::cout << image.OverflowText(lost) << "\n";
      reported += lost;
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
    const bool last = image.ProcessMask() == 0;
    usleep(kFollowPeriodUs);
    if (!source.Refresh(error)) {
      std::cerr << "tolvane: trace " << name << ": " << error << "\n";
      return 1;
    }
    look();
    if (last && image.ProcessMask() == 0) {
      // Nothing is written any more: every claim not in the ring now was overwritten, and the
      // ring counted what each held.
      std::set<std::uint64_t> present;
      for (const korvil_attach::TraceImage::Claim& c : image.Claims()) present.insert(c.claim);
      std::uint64_t shownOfGone = 0;
      for (const auto& [claim, place] : seen)
        if (present.count(claim) == 0) shownOfGone += place.second;
      const std::uint64_t lost = image.Overwritten() + image.Refused() - shownOfGone;
      if (lost > reported) std::cout << image.OverflowText(lost - reported) << "\n";
      std::cout << "-- every process of trace buffer " << name << " has left\n";
      return 0;
    }
  }
  return 0;
}

}  // namespace tolvane_cli
