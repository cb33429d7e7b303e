// The reader: a snapshot of the attached buffer (the tables' counts, then a copy of each
// segment) read through the entry decoder.
#include "korvil_attach/korvil_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_format.h"
#include "korvil/korvil_state.h"
#include "korvil_entry_decoder.h"
#include "korvil_ring.h"

namespace korvil_attach {
namespace {

// The tables of the attached buffer as the reader sees them: the counts first, with acquire, as
// registration publishes a count after the entries below it. Entries below the counts, and the
// strings they name, no longer change (but for a label's level, which decoding does not read).
detail::EntryTables LiveTables() {
  const KorvilState& s = korvil_state;
  detail::EntryTables tables;
  tables.labelCount = __atomic_load_n(&s.header->labelCount, __ATOMIC_ACQUIRE);
  tables.messageCount = std::min<std::uint32_t>(
      __atomic_load_n(&s.header->messageCount, __ATOMIC_ACQUIRE), s.messageCapacity);
  tables.labelCount = std::min<std::uint32_t>(tables.labelCount, s.labelCapacity);
  tables.messages = reinterpret_cast<const std::uint8_t*>(s.messageTable);
  tables.labels = reinterpret_cast<const std::uint8_t*>(s.labelTable);
  tables.strings = s.stringArea;
  tables.stringBytes = s.stringCapacity;
  if (s.header->version >= KORVIL_VERSION_LISTS && s.pointList != nullptr) {
    tables.points = s.pointList;
    tables.pointCount = tables.messageCount;
  }
  return tables;
}

Record ToRecord(const ImageEntry& e, const std::uint8_t* entry, std::uint32_t size) {
  Record record;
  record.index = e.index;
  record.level = e.level;
  record.levelName = e.levelName;
  record.label = e.label;
  record.file = e.file;
  record.line = e.line;
  record.channel = e.channel;
  record.thread = e.thread;
  record.text = e.text;
  record.epoch = e.epoch;
  record.raw.assign(entry, entry + size);
  return record;
}

Record Decode(const detail::EntryTables& tables, const std::uint8_t* entry, std::uint32_t size) {
  ImageEntry e;
  detail::DecodeEntry(tables, entry, size, e);
  return ToRecord(e, entry, size);
}

// Every entry since the mark; with `ownOnly`, of the segments this process claimed.
std::vector<Record> ReadEntriesSince(Mark mark, bool ownOnly) {
  std::vector<Record> records;
  if (!IsAttached()) return records;
  const auto self = static_cast<std::uint32_t>(getpid());
  // Each segment copied, its claim checked before and after: one claimed again meanwhile may be
  // torn in the copy and is left out (its entries count as overwritten by that claim).
  const detail::Ring& ring = detail::AttachedRing();
  const std::size_t room = ring.segmentBytes - detail::kSegmentHeaderSize;
  std::vector<std::uint8_t> segmentCopy(room);
  std::vector<std::uint8_t> copies;  // the entries found, copied out of their segments
  std::vector<detail::LocatedEntry> found;
  const std::uint32_t count = ring.Count();
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    detail::SegmentHeader* segment = ring.Segment(slot);
    const std::uint64_t claim = __atomic_load_n(&segment->claim, __ATOMIC_ACQUIRE);
    if (claim == 0) continue;
    // Stored before the claim it goes with; the claim checked after the copy holds it too.
    if (ownOnly && __atomic_load_n(&segment->pid, __ATOMIC_RELAXED) != self) continue;
    const std::uint32_t fill =
        std::min<std::uint32_t>(__atomic_load_n(&segment->fill, __ATOMIC_ACQUIRE), room);
    // Written with the claim, before it: the check below finds one that changed with it.
    const std::uint64_t claimNs = __atomic_load_n(&segment->claimNs, __ATOMIC_RELAXED);
    const auto* data = reinterpret_cast<const std::uint8_t*>(segment) + detail::kSegmentHeaderSize;
    korvil::LoadEntryBytes(segmentCopy.data(), data, fill);
    if (__atomic_load_n(&segment->claim, __ATOMIC_ACQUIRE) != claim) continue;
    const std::size_t before = found.size();
    detail::LocateEntries(segmentCopy.data(), fill, claim, claimNs, slot, 0, mark.epoch, found);
    // Only the entries found are kept.
    for (std::size_t i = before; i < found.size(); ++i) {
      detail::LocatedEntry& l = found[i];
      const std::uint8_t* entry = segmentCopy.data() + l.offset;
      l.at = copies.size();
      copies.insert(copies.end(), entry, entry + l.size);
    }
  }
  detail::SortByWriteOrder(found);
  // The tables after the copies: the message of every entry copied was registered before it.
  const detail::EntryTables tables = LiveTables();
  records.reserve(found.size());
  for (const detail::LocatedEntry& l : found) {
    records.push_back(Decode(tables, copies.data() + l.at, l.size));
    records.back().timeNs = l.timeNs;
  }
  return records;
}

}  // namespace

std::vector<Record> ReadSince(Mark mark) { return ReadEntriesSince(mark, false); }

std::vector<Record> ReadOwnSince(Mark mark) { return ReadEntriesSince(mark, true); }

std::vector<Record> ReadCapture() {
  std::vector<Record> records;
  if (!IsAttached()) return records;
  const std::uint8_t* area = detail::AttachedRing().capture;
  const std::uint32_t fill =
      std::min<std::uint32_t>(korvil_state.header->captureFill, KORVIL_CAPTURE_SIZE);
  const detail::EntryTables tables = LiveTables();
  detail::WalkEntries(area, fill, [&](std::uint32_t at, std::uint32_t size) {
    records.push_back(Decode(tables, area + at, size));
  });
  return records;
}

std::string FormatLine(const Record& record) {
  return detail::EntryLine(record.levelName, record.label, record.file, record.line, record.text);
}

std::string FormatLine(const ImageEntry& entry) {
  return detail::EntryLine(entry.levelName, entry.label, entry.file, entry.line, entry.text);
}

std::vector<std::string> LinesSince(Mark mark) {
  std::vector<std::string> lines;
  for (const Record& record : ReadSince(mark)) lines.push_back(FormatLine(record));
  return lines;
}

}  // namespace korvil_attach
