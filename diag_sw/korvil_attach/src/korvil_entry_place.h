// Where and when an entry was written, as a reader of a buffer's bytes tells it: its time from
// its segment's header, its process from the process rows. The follower places its entries with
// PlaceEntry; the image decoder's walk (TraceImage::Walk) with its two pieces, the process once
// per segment: the two tell an entry's time and process alike.
#pragma once

#include <cstdint>
#include <map>

#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// The rows of a process block's history by pid, the latest of a pid last.
using HistoryRows = std::map<std::uint32_t, const layout::ProcessRow*>;
HistoryRows HistoryOf(const layout::ProcessBlock& block);

// Sets `e`'s pid and process (name and instance) from the header of its segment and the rows.
void NameProcess(const layout::SegmentHeader& header, const layout::ProcessBlock& block,
                 const HistoryRows& history, ImageEntry& e);

// The time of the entry at `offset` among the `fill` bytes of a segment's entries: the segment's
// claim and close times shared out by place. `nowNs` stands in for the end of a segment still
// open. Inline: the image's walk asks it of every entry.
inline std::uint64_t EntryTimeNs(const layout::SegmentHeader& header, std::uint32_t fill,
                                 std::uint32_t offset, std::uint64_t nowNs) {
  const std::uint32_t parts = fill > 1u ? fill : 1u;
  const std::uint64_t end = header.closeNs != 0 ? header.closeNs : nowNs;
  std::uint64_t timeNs = header.claimNs;
  if (end > header.claimNs)
    timeNs +=
        static_cast<std::uint64_t>(static_cast<double>(end - header.claimNs) * offset / parts);
  return timeNs;
}

// Sets `e`'s pid, time and process from the header of its segment (whose entries take `room`
// bytes at most), its offset in the segment and the rows (NameProcess, EntryTimeNs).
void PlaceEntry(const layout::SegmentHeader& header, std::uint32_t room, std::uint32_t offset,
                std::uint64_t nowNs, const layout::ProcessBlock& block, const HistoryRows& history,
                ImageEntry& e);

}  // namespace korvil_attach::detail
