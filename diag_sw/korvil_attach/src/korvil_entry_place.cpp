/*
 * Names the process behind a segment: the live row of its slot first, then the history, then the
 * bare pid as text. The history map points into the block, which must outlive it.
 */
#include "korvil_entry_place.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace korvil_attach::detail {

HistoryRows HistoryOf(const layout::ProcessBlock& block) {
  HistoryRows history;
  const std::uint64_t written = block.historyNext;
  const std::uint64_t kept = std::min<std::uint64_t>(written, layout::kHistoryRows);
  // Oldest to newest, so a reused pid ends at its latest row: with 8 rows and 10 written, n runs 2
  // to 9.
  for (std::uint64_t n = written - kept; n < written; ++n) {
    const layout::ProcessRow& row = block.history[n % layout::kHistoryRows];
    history[row.pid] = &row;
  }
  return history;
}

void NameProcess(const layout::SegmentHeader& header, const layout::ProcessBlock& block,
                 const HistoryRows& history, ImageEntry& e) {
  e.pid = header.pid;
  const layout::ProcessRow* row = nullptr;
  // Slots count from 1; the pid must match too, as the slot may have a new holder.
  if (header.slot >= 1 && header.slot <= layout::kProcessSlots &&
      block.rows[header.slot - 1].pid == header.pid)
    row = &block.rows[header.slot - 1];
  if (row == nullptr) {
    const auto it = history.find(header.pid);
    if (it != history.end()) row = it->second;
  }
  if (row != nullptr) {
    e.process.assign(row->name, strnlen(row->name, sizeof row->name));
    e.instance = row->instance;
  } else {
    e.process = "pid " + std::to_string(header.pid);
    e.instance = 0;
  }
}

}  // namespace korvil_attach::detail
