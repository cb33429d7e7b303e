#include "korvil_attach/korvil_follow.h"

#include <algorithm>
#include <cstring>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_records.h"
#include "korvil_entry_decoder.h"
#include "korvil_entry_place.h"
#include "korvil_ring.h"

namespace korvil_attach {

Follower::Follower(Mapping& mapping)
    : mapping_(mapping),
      copy_(new std::uint8_t[mapping.offsets.total]),
      seen_(mapping.geometry.segments) {}

Follower::~Follower() = default;

// The system header and the process rows at every look; the label, message and string tables
// only when they grew (what lies below their counts does not change); the ring's counters.
// Called after the segments were looked at: an entry is published after the registration of
// its point, so counts read after the entries' indices take in every point those entries name.
bool Follower::CopyTables(std::string& error) {
  const std::uint8_t* base = mapping_.base;
  const layout::Offsets& off = mapping_.offsets;
  const auto* live = reinterpret_cast<const KorvilHeader*>(base + off.header);
  // The counts first, with acquire: registration publishes a count after the entries below it.
  const std::uint16_t labels = __atomic_load_n(&live->labelCount, __ATOMIC_ACQUIRE);
  const std::uint16_t messages = __atomic_load_n(&live->messageCount, __ATOMIC_ACQUIRE);
  const std::uint16_t strings = __atomic_load_n(&live->stringFill, __ATOMIC_ACQUIRE);
  std::uint8_t* copy = copy_.get();
  std::memcpy(copy, base, off.labels);
  const bool grew = !opened_ || labels != labels_ || messages != messages_ || strings != strings_;
  if (grew) std::memcpy(copy + off.labels, base + off.labels, off.capture - off.labels);
  std::memcpy(copy + off.control, base + off.control, layout::kControlBytes);
  auto* held = reinterpret_cast<KorvilHeader*>(copy + off.header);
  held->labelCount = labels;
  held->messageCount = messages;
  if (!grew) return true;
  labels_ = labels;
  messages_ = messages;
  strings_ = strings;
  opened_ = true;
  if (!image_.Open(copy, off.total, error)) return false;
  // The counts were checked against the table sizes the header holds now; the looks read the
  // tables where the mapping's header put them.
  const layout::Geometry& now = image_.geometry();
  const layout::Geometry& g = mapping_.geometry;
  if (now.labels != g.labels || now.messages != g.messages || now.strings != g.strings ||
      now.segments != g.segments || now.segmentBytes != g.segmentBytes) {
    error = "the buffer's header changed under its mapping";
    return false;
  }
  return true;
}

bool Follower::Look(std::vector<ImageEntry>& entries, std::uint64_t& lost, std::string& error) {
  entries.clear();
  lost = 0;
  std::uint8_t* base = mapping_.base;
  const layout::Offsets& off = mapping_.offsets;
  const layout::Geometry& g = mapping_.geometry;
  // What killed processes left is given back first, so that their slots count as gone.
  layout::ReclaimSlots(base, off, layout::kStaleLifeSignNs);
  layout::ReclaimSegments(base, off, g);
  std::uint8_t* copy = copy_.get();
  if (!looked_) {
    // Segment headers are copied as each is looked at; none is taken for claimed before that.
    for (std::uint32_t i = 0; i < g.segments; ++i)
      std::memset(copy + off.segments + i * g.segmentBytes, 0, layout::kSegmentHeaderBytes);
    std::memset(copy + off.capture, 0, off.control - off.capture);
  }
  const std::uint32_t room =
      static_cast<std::uint32_t>(g.segmentBytes - layout::kSegmentHeaderBytes);
  std::vector<detail::LocatedEntry> found;
  std::vector<layout::SegmentHeader> headers(g.segments);
  for (std::uint32_t i = 0; i < g.segments; ++i) {
    const std::size_t at = off.segments + i * g.segmentBytes;
    auto* segment = reinterpret_cast<layout::SegmentHeader*>(base + at);
    auto* held = reinterpret_cast<layout::SegmentHeader*>(copy + at);
    const std::uint64_t claim = __atomic_load_n(&segment->claim, __ATOMIC_ACQUIRE);
    if (claim == 0) continue;
    const bool open = __atomic_load_n(&segment->open, __ATOMIC_ACQUIRE) != 0;
    const std::uint32_t fill = std::min(__atomic_load_n(&segment->fill, __ATOMIC_ACQUIRE), room);
    layout::SegmentHeader header;
    std::memcpy(&header, segment, sizeof header);
    header.claim = claim;
    header.fill = fill;
    Seen& seen = seen_[i];
    if (claim != seen.claim) {
      // The claim it replaced held prevCount entries: those not looked at are lost. One that
      // came and went between two looks (or before the first) is lost whole.
      const std::uint64_t before = header.prevClaim == seen.claim ? seen.count : 0;
      if (header.prevClaim != 0 && header.prevCount > before) lost += header.prevCount - before;
      seen = Seen();
      seen.claim = claim;
      seen.timeNs = header.claimNs;
    }
    // The entries it gained, one by one: an entry is there once its index is published; one
    // handed out and not written yet is looked at again next time, unless a later one is
    // written (then it never will be) or the segment was given up.
    const std::uint8_t* from = base + at + layout::kSegmentHeaderBytes;
    std::uint8_t* to = copy + at + layout::kSegmentHeaderBytes;
    // An entry takes the time of the last time mark before it (the claim's before the first).
    std::uint32_t done = seen.done;
    std::uint64_t timeNs = seen.timeNs;
    std::uint64_t doneTimeNs = seen.timeNs;
    std::uint64_t passed = 0;
    for (std::uint32_t place = seen.done; place + KORVIL_ENTRY_HEADER_SIZE <= fill;) {
      const std::uint32_t size = korvil_load16(from + place + detail::kEntrySizeOffset);
      if (size < KORVIL_ENTRY_HEADER_SIZE || size > fill - place) break;
      const auto* index = reinterpret_cast<const std::uint16_t*>(from + place);
      if (__atomic_load_n(index, __ATOMIC_ACQUIRE) != 0) {
        std::memcpy(to + place, from + place, size);
        if (KorvilIsTimeMark(to + place, size)) {
          timeNs = KorvilTimeMarkNs(to + place);
        } else {
          found.push_back({korvil_load32(to + place + KORVIL_ENTRY_EPOCH_OFFSET), claim, place,
                           size, i, at + layout::kSegmentHeaderBytes + place, timeNs});
          ++passed;
        }
        done = place + size;
        doneTimeNs = timeNs;
      } else if (!open) {
        done = place + size;
        doneTimeNs = timeNs;
      }
      place += size;
    }
    // Claimed again while it was looked at: what was copied may be torn, and the next look
    // counts what the old claim held.
    if (__atomic_load_n(&segment->claim, __ATOMIC_ACQUIRE) != claim) {
      found.erase(std::remove_if(found.begin(), found.end(),
                                 [i](const detail::LocatedEntry& f) { return f.segment == i; }),
                  found.end());
      continue;
    }
    seen.done = done;
    seen.timeNs = doneTimeNs;
    seen.count += passed;
    handedOut_ += passed;
    headers[i] = header;
    std::memcpy(held, &header, sizeof header);
    held->fill = done;
  }
  looked_ = true;
  if (!CopyTables(error)) return false;
  reported_ += lost;
  if (found.empty()) return true;
  detail::SortByWriteOrder(found);
  const detail::EntryTables tables = detail::TablesOf(copy, g, off, labels_, messages_);
  const auto* block = reinterpret_cast<const layout::ProcessBlock*>(copy + off.process);
  const detail::HistoryRows history = detail::HistoryOf(*block);
  entries.reserve(found.size());
  for (const detail::LocatedEntry& f : found) {
    ImageEntry e;
    e.epoch = f.epoch;
    e.claim = f.claim;
    e.offset = f.offset;
    detail::NameProcess(headers[f.segment], *block, history, e);
    e.timeNs = f.timeNs;
    detail::DecodeEntry(tables, copy + f.at, f.size, e);
    entries.push_back(std::move(e));
  }
  return true;
}

std::uint64_t Follower::Settle() const {
  // Every entry handed out is read, overwritten or refused. Of those overwritten, the ones the
  // looks saw were no loss: the looks saw handedOut_ in all, of which the claims still in the
  // ring hold the rest.
  std::uint64_t present = 0;
  for (const Seen& s : seen_) present += s.count;
  const std::uint64_t shownOfGone = handedOut_ - present;
  const std::uint64_t lost = image_.Overwritten() + image_.Refused();
  const std::uint64_t missed = lost > shownOfGone ? lost - shownOfGone : 0;
  return missed > reported_ ? missed - reported_ : 0;
}

}  // namespace korvil_attach
