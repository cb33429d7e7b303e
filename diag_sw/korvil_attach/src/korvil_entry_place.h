// Where and when an entry was written, as a reader of a buffer's bytes tells it: its process from
// the process rows, and in a buffer of the layout before time marks its time from its segment's
// header. The follower and the image decoder's walk (TraceImage::Walk) both name an entry's
// process with NameProcess, and give it the time of the last time mark before it.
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

// The time of the entry at `offset` among the `fill` bytes of a segment's entries in a buffer of
// the layout before time marks: the segment's claim and close times shared out by place. `nowNs`
// stands in for the end of a segment still open. Inline: the image's walk asks it of every entry.
// (A buffer with time marks gives each entry its writer's last mark: the walk and the follower
// read them as they pass.)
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

}  // namespace korvil_attach::detail
