// `tolvane trace show NAME --follow [-n N] [--exit-when-idle]`: the entries there (or the last
// N), then every new entry as it is written, until interrupted (SIGINT, SIGTERM) or the reader of
// the output goes away; processes that join later are followed as the first ones. Each look
// copies and decodes only what was written since the one before. `-n N` alone, or on a trace
// file: the last N entries.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <memory>

#include "common/file_system.h"
#include "common/line_text.h"
#include "common/output_gone.h"
#include "korvil_attach/korvil_follow.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
#include "trace_commands.h"
#include "trace_source.h"
#include "trace_wait.h"

namespace tolvane_cli {
namespace {

constexpr unsigned kLookPeriodMs = 50;

// The last `count` lines that pass the filter, of a trace file or a buffer as it is now.
int ShowLast(const std::string& name, const TraceFilter& filter, std::size_t count) {
  TraceSource source;
  std::string error;
  if (!OpenTraceSource(source, name, error)) return TraceFailed(name, error);
  std::deque<std::string> last;
  // All of it (--follow on a trace file) begins as show begins: with what the ring had lost.
  if (count == static_cast<std::size_t>(-1)) PrintLostBefore(source.image());
  source.image().ForEach(source.nowNs(), [&](const korvil_attach::ImageEntry& e) {
    if (!filter.Passes(e) || count == 0) return;
    if (last.size() == count) last.pop_front();
    last.push_back(TraceLine(source.image(), e));
  });
  for (const std::string& line : last) std::cout << line << "\n";
  return 0;
}

// Opens the buffer, waiting for it while it is not there: the viewer may start first.
bool OpenWaiting(const std::string& name, korvil_attach::Mapping& mapping, int& status) {
  bool waited = false;
  std::string error;
  while (!korvil_attach::OpenExisting(name, mapping, error)) {
    if (error != "no trace buffer \"" + name + "\"" || Interrupted()) {
      status = Interrupted() ? 0 : TraceFailed(name, error);
      return false;
    }
    if (!waited) std::cerr << "tolvane: waiting for trace buffer " << LineText(name) << "\n";
    waited = true;
    Pause(kLookPeriodMs * 2);
  }
  return true;
}

// The stamp a creator leaves in a buffer's system header: when it made it.
std::uint64_t CreatedStamp(const std::uint8_t* base) {
  return reinterpret_cast<const korvil_attach::layout::SystemHeader*>(base)->createdMonoNs;
}

// True when the name now names a ready buffer other than the one mapped: it was removed and made
// again (a name that names nothing, or one being made, leaves the follower where it is).
bool MadeAgain(const std::string& name, const korvil_attach::Mapping& mapping) {
  korvil_attach::layout::SystemHeader system{};
  return korvil_attach::ReadSystemHeader(name, system) &&
         system.ready == korvil_attach::layout::kReady &&
         system.createdMonoNs != CreatedStamp(mapping.base);
}

constexpr unsigned kLooksBetweenNameChecks = 20;  // a second

}  // namespace

int FollowTrace(const Invocation& invocation, const TraceFilter& filter) {
  const std::string& name = invocation.arguments[0];
  const bool tail = invocation.Has("lines");
  std::size_t count = static_cast<std::size_t>(-1);
  if (tail) {
    const std::string text = invocation.Value("lines");
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || text[0] == '-')
      return invocation.UsageError("--lines " + text + ": not a count");
    // More lines than a trace can hold are all of them; SIZE_MAX itself stands for none asked.
    const std::size_t most = static_cast<std::size_t>(-1) - 1;
    count = value > most ? most : static_cast<std::size_t>(value);
  }
  // A trace file has nothing to follow; a path that names none is refused as show refuses it.
  const bool file = KindOf(name) == PathKind::kRegular || OnlyAFile(name);
  if (!invocation.Has("follow") || file) return ShowLast(name, filter, count);

  CatchInterrupts();
  korvil_attach::Mapping mapping;
  int status = 0;
  if (!OpenWaiting(name, mapping, status)) return status;
  const bool untilIdle = invocation.Has("exit-when-idle");
  auto follower = std::make_unique<korvil_attach::Follower>(mapping);
  std::vector<korvil_attach::ImageEntry> entries;
  std::string error;
  bool first = true;
  unsigned looks = 0;
  auto look = [&]() {
    std::uint64_t lost = 0;
    if (!follower->Look(entries, lost, error)) return false;
    const korvil_attach::TraceImage& image = follower->image();
    if (lost != 0) std::cout << LostLine(image, lost) << "\n";
    std::size_t skip = 0;
    if (first && count != static_cast<std::size_t>(-1)) {
      std::size_t passing = 0;
      for (const korvil_attach::ImageEntry& e : entries) passing += filter.Passes(e) ? 1 : 0;
      skip = passing > count ? passing - count : 0;
    }
    first = false;
    for (const korvil_attach::ImageEntry& e : entries) {
      if (!filter.Passes(e)) continue;
      if (skip != 0) {
        --skip;
        continue;
      }
      std::cout << TraceLine(image, e) << "\n";
    }
    return true;
  };
  bool ok = look();
  while (ok && !Interrupted()) {
    std::cout.flush();
    // Nobody reads any more: the follow ends (the exit status says that the output failed).
    if (!std::cout) {
      korvil_attach::Unmap(mapping);
      return 1;
    }
    if (OutputGone()) {
      std::cerr << "tolvane: trace " << LineText(name) << ": the reader of the output went away\n";
      korvil_attach::Unmap(mapping);
      return 1;
    }
    const bool idle = follower->image().ProcessMask() == 0;
    Pause(kLookPeriodMs);
    // As tail -F: a buffer removed and made again under its name is followed in its new life.
    if (++looks % kLooksBetweenNameChecks == 0 && MadeAgain(name, mapping)) {
      follower.reset();
      korvil_attach::Unmap(mapping);
      if (!OpenWaiting(name, mapping, status)) return status;
      follower = std::make_unique<korvil_attach::Follower>(mapping);
      std::cout << "-- trace buffer " << LineText(name) << " was made again\n";
    }
    ok = look();
    if (ok && untilIdle && idle && follower->image().ProcessMask() == 0) {
      // Nothing is written any more: what the looks missed is counted from the ring's own.
      const std::uint64_t lost = follower->Settle();
      if (lost != 0) std::cout << LostLine(follower->image(), lost) << "\n";
      std::cout << "-- every process of trace buffer " << LineText(name) << " has left\n";
      break;
    }
  }
  korvil_attach::Unmap(mapping);
  if (!ok) return TraceFailed(name, error);
  return 0;
}

}  // namespace tolvane_cli
