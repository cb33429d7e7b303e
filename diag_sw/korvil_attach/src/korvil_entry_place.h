// Where and when an entry was written, as a reader of a buffer's bytes tells it: its time from
// its segment's header, its process from the process rows. The follower places its entries with
// it; the image decoder's walk does the same, once per segment (TraceImage::Walk): the two must
// tell an entry's time and process alike.
#pragma once

#include <cstdint>
#include <map>

#include "korvil_attach/korvil_image.h"
#include "korvil_attach/korvil_layout.h"

namespace korvil_attach::detail {

// The rows of a process block's history by pid, the latest of a pid last.
using HistoryRows = std::map<std::uint32_t, const layout::ProcessRow*>;
HistoryRows HistoryOf(const layout::ProcessBlock& block);

// Sets `e`'s pid, time and process from the header of its segment (whose entries take `room`
// bytes at most), its offset in the segment and the rows. `nowNs` stands in for the end of a
// segment still open.
void PlaceEntry(const layout::SegmentHeader& header, std::uint32_t room, std::uint32_t offset,
                std::uint64_t nowNs, const layout::ProcessBlock& block, const HistoryRows& history,
                ImageEntry& e);

}  // namespace korvil_attach::detail
