// `tolvane trace show NAME|FILE [--follow] [--level LEVEL] [--label NAME] [--process NAME]`:
// every entry as one line, entries of all processes in one order; with --follow, new entries
// as they are written, and what was lost between two looks as the overflow message.
#include <signal.h>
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
#include "trace_line.h"
#include "trace_source.h"

namespace tolvane_cli {
namespace {

volatile sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

constexpr useconds_t kFollowPeriodUs = 20000;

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
  TraceLineWriter lines(image);
  std::string block;
  block.reserve(kBlockBytes + 4096);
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
    std::uint64_t claim = 0;  // of the entry before, and its place in `seen`
    std::pair<std::uint32_t, std::uint64_t>* place = nullptr;
    image.ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
      if (place == nullptr || e.claim != claim) {
        place = &seen[e.claim];
        claim = e.claim;
      }
      if (e.offset < place->first && place->second != 0) return;
      place->first = e.offset + 1;
      ++place->second;
      if (!filter.Passes(e)) return;
      lines.Append(block, e);
      if (block.size() < kBlockBytes) return;
      std::cout.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    });
    std::cout.write(block.data(), static_cast<std::streamsize>(block.size()));
    block.clear();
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
