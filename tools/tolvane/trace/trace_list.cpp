// `tolvane trace list`: every shared trace buffer of this user, one line each with its size, its
// age and how many live processes hold a slot, then one line per process;
// `tolvane trace remove --stale`: removes those that no live process holds.
#include <iostream>
#include <string>

#include "common/json_text.h"
#include "common/line_text.h"
#include "korvil_attach/korvil_buffers.h"
#include "korvil_attach/korvil_layout.h"
#include "korvil_attach/korvil_shared.h"
#include "trace_commands.h"

namespace tolvane_cli {
namespace {

std::string SizeText(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KiB", "MiB", "GiB"};
  double value = static_cast<double>(bytes) / 1024;
  unsigned unit = 0;
  while (value >= 1024 && unit < 2) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

// "45s", "3m12s", "2h05m", "3d04h".
std::string AgeText(std::uint64_t createdNs) {
  const std::uint64_t now = korvil_attach::layout::WallNs();
  if (createdNs == 0 || now < createdNs) return "?";
  const std::uint64_t s = (now - createdNs) / 1000000000u;
  char text[32];
  if (s < 60)
    std::snprintf(text, sizeof text, "%us", static_cast<unsigned>(s));
  else if (s < 3600)
    std::snprintf(text, sizeof text, "%um%02us", static_cast<unsigned>(s / 60),
                  static_cast<unsigned>(s % 60));
  else if (s < 86400)
    std::snprintf(text, sizeof text, "%uh%02um", static_cast<unsigned>(s / 3600),
                  static_cast<unsigned>(s % 3600 / 60));
  else
    std::snprintf(text, sizeof text, "%llud%02uh", static_cast<unsigned long long>(s / 86400),
                  static_cast<unsigned>(s % 86400 / 3600));
  return text;
}

}  // namespace

// The buffers as one JSON document: a list of {"name", "bytes", "created-ns" (wall clock, null
// when unknown), "problem" (null for a buffer that could be read), "live-processes", "stale",
// "processes": [{"pid", "name", "instance", "live"}]}.
int ListTracesAsJson() {
  std::vector<std::string> records;
  for (const korvil_attach::BufferInfo& buffer : korvil_attach::ListShared()) {
    unsigned live = 0;
    std::vector<std::string> processes;
    for (const korvil_attach::BufferProcess& p : buffer.processes) {
      live += p.live ? 1 : 0;
      processes.push_back(JsonObject()
                              .Number("pid", p.pid)
                              .String("name", p.name)
                              .Number("instance", p.instance)
                              .Bool("live", p.live)
                              .Text());
    }
    JsonObject record;
    record.String("name", buffer.name).Number("bytes", buffer.bytes);
    if (buffer.createdNs != 0)
      record.Number("created-ns", buffer.createdNs);
    else
      record.Json("created-ns", "null");
    if (buffer.problem.empty())
      record.Json("problem", "null");
    else
      record.String("problem", buffer.problem);
    records.push_back(record.Number("live-processes", live)
                          .Bool("stale", buffer.Stale())
                          .Json("processes", JsonList(processes))
                          .Text());
  }
  std::cout << JsonLines(records) << "\n";
  return 0;
}

int ListTraces(const Invocation& invocation) {
  if (invocation.Has("json")) return ListTracesAsJson();
  for (const korvil_attach::BufferInfo& buffer : korvil_attach::ListShared()) {
    unsigned live = 0;
    for (const korvil_attach::BufferProcess& p : buffer.processes) live += p.live ? 1 : 0;
    std::cout << LineText(buffer.name) << "\t" << SizeText(buffer.bytes) << "\tage "
              << AgeText(buffer.createdNs) << "\t";
    if (!buffer.problem.empty())
      std::cout << "(" << LineText(buffer.problem) << ")";
    else
      std::cout << live << (live == 1 ? " process" : " processes");
    std::cout << (buffer.Stale() ? "\tstale" : "") << "\n";
    for (const korvil_attach::BufferProcess& p : buffer.processes) {
      std::cout << "\tpid " << p.pid << "\t" << LineText(p.name);
      if (p.instance != 0) std::cout << "[" << p.instance << "]";
      std::cout << (p.live ? "" : "\tgone") << "\n";
    }
  }
  return 0;
}

int RemoveStaleTraces(const Invocation&) {
  int status = 0;
  for (const korvil_attach::BufferInfo& buffer : korvil_attach::ListShared()) {
    if (!buffer.Stale()) continue;
    std::string error;
    // Removal looks again: a process may have joined since the list was read.
    if (korvil_attach::RemoveShared(buffer.name, error))
      std::cout << "removed\t" << LineText(buffer.name) << "\n";
    else
      status = TraceFailed(buffer.name, error);
  }
  return status;
}

}  // namespace tolvane_cli
