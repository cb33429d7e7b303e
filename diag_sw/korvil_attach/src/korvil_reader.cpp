// The reader: decodes the entries of the attached buffer with its message table.
#include "korvil_attach/korvil_reader.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_entry_bytes.h"
#include "korvil/korvil_format.h"
#include "korvil/korvil_state.h"
#include "korvil_ring.h"

namespace korvil_attach {
namespace {

using detail::kEntryEpochOffset;

std::string StringAt(std::uint16_t offset) {
  const KorvilState& s = korvil_state;
  if (offset == KORVIL_STRING_NONE || offset >= s.stringCapacity) return std::string();
  const char* text = s.stringArea + offset;
  return std::string(text, strnlen(text, s.stringCapacity - offset));
}

const KorvilMessageEntry* MessageAt(std::uint16_t index) {
  const KorvilState& s = korvil_state;
  // Registration in another thread raises the count meanwhile.
  const std::uint16_t count = __atomic_load_n(&s.header->messageCount, __ATOMIC_ACQUIRE);
  if (index == 0 || index > count || index > s.messageCapacity) return nullptr;
  return &s.messageTable[index - 1];
}

// An entry's message index and level: the index may carry the level in its top 4 bits.
const KorvilMessageEntry* Resolve(std::uint16_t word0, std::uint16_t* index, unsigned* level) {
  if (word0 >= KORVIL_LEVEL_IN_ENTRY_INDEX_LIMIT) {
    const KorvilMessageEntry* message = MessageAt(word0 & KORVIL_ENTRY_INDEX_MASK);
    if (message != nullptr && (message->level & KORVIL_LEVEL_IN_ENTRY) != 0) {
      *index = word0 & KORVIL_ENTRY_INDEX_MASK;
      *level = word0 >> KORVIL_ENTRY_LEVEL_SHIFT;
      return message;
    }
  }
  *index = word0;
  const KorvilMessageEntry* message = MessageAt(word0);
  *level = message != nullptr ? message->level & KORVIL_LEVEL_MASK : KORVIL_LEVEL_MASK;
  return message;
}

std::string Format(const std::string& format, const std::uint32_t* slots, std::size_t count) {
  char text[KORVIL_TEXT_SIZE];
  korvil_format_slots(text, sizeof text, format.c_str(), slots, count);
  return std::string(text, strnlen(text, sizeof text));
}

Record Decode(const std::uint8_t* entry, std::uint32_t size) {
  Record record;
  record.raw.assign(entry, entry + size);
  const std::uint16_t word2 = korvil_load16(entry + KORVIL_ENTRY_CHANNEL_OFFSET);
  record.channel = word2 >> KORVIL_ENTRY_CHANNEL_SHIFT;
  record.thread = word2 & detail::kWriterMask;
  record.epoch = korvil_load32(entry + kEntryEpochOffset);
  const KorvilMessageEntry* message =
      Resolve(korvil_load16(entry + KORVIL_ENTRY_INDEX_OFFSET), &record.index, &record.level);
  record.levelName = KorvilLevelName(record.level);
  const std::uint8_t* payload = entry + KORVIL_ENTRY_HEADER_SIZE;
  const std::uint32_t room = size - KORVIL_ENTRY_HEADER_SIZE;

  std::uint32_t slots[KORVIL_MAX_ARG_SLOTS] = {};
  std::size_t slotCount = std::min<std::size_t>(room / KORVIL_SLOT_BYTES, KORVIL_MAX_ARG_SLOTS);
  std::memcpy(slots, payload, slotCount * KORVIL_SLOT_BYTES);

  if (record.index == KORVIL_MESSAGE_SHORT_VALUE) {
    const std::uint32_t value = room >= 2 ? korvil_load16(payload) : 0;
    record.text = Format(
        StringAt(korvil_state.messageTable[KORVIL_MESSAGE_SHORT_VALUE - 1].textOffset), &value, 1);
    return record;
  }
  if (message == nullptr) {
    record.text = "(unknown message " + std::to_string(record.index) + ")";
    return record;
  }
  if (record.index == KORVIL_MESSAGE_TABLE_FULL) {
    // A point that found the message table full: only its raw values are known.
    record.text = StringAt(message->textOffset);
    for (std::size_t i = 0; i < slotCount; ++i) {
      char value[16];
      korvil_snprintf(value, sizeof value, " %08X", slots[i]);
      record.text += value;
    }
    return record;
  }
  if (message->labelIndex != KORVIL_LABEL_PREDEFINED_ENTRY + 1) {
    const KorvilLabel* label = nullptr;
    const unsigned entryIndex = message->labelIndex - 1u + record.channel;
    if (message->labelIndex != 0 &&
        entryIndex < __atomic_load_n(&korvil_state.header->labelCount, __ATOMIC_ACQUIRE))
      label = &korvil_state.labelTable[entryIndex];
    if (label != nullptr) record.label = StringAt(label->nameOffset);
    record.file = StringAt(message->fileOffset);
    record.line = message->line;
  }
  const std::uint16_t textMessage = korvil_state.messageTable[KORVIL_MESSAGE_TEXT - 1].textOffset;
  if ((message->kind & KORVIL_KIND_MESSAGE_NUMBER) != 0 && message->textOffset == textMessage) {
    record.text.assign(reinterpret_cast<const char*>(payload),
                       strnlen(reinterpret_cast<const char*>(payload), room));
    return record;
  }
  // In this process the point record says how many argument bytes the entry holds.
  const KorvilTracePoint* point =
      korvil_state.header->version >= KORVIL_VERSION_LISTS && korvil_state.pointList != nullptr
          ? korvil_state.pointList[record.index - 1]
          : nullptr;
  if (point != nullptr) {
    const unsigned n = point->argBytes;
    if (n == 0 || n > KORVIL_MAX_ARG_BYTES) {
      slotCount = 0;
    } else if (n < KORVIL_SLOT_BYTES) {
      slots[0] &= 0xFFFF;  // one 16-bit value
      slotCount = 1;
    } else {
      slotCount = std::min<std::size_t>(slotCount, n / KORVIL_SLOT_BYTES);
    }
  }
  record.text = Format(StringAt(message->textOffset), slots, slotCount);
  return record;
}

struct Located {
  std::uint32_t epoch;
  std::uint64_t claim;
  std::uint32_t offset;
  std::size_t copied;  // where the entry lies in the copy
  std::uint32_t size;
};

}  // namespace

std::vector<Record> ReadSince(Mark mark) {
  std::vector<Record> records;
  if (!IsAttached()) return records;
  const detail::Ring& ring = detail::AttachedRing();
  const std::size_t room = ring.segmentBytes - detail::kSegmentHeaderSize;
  std::vector<std::uint8_t> segmentCopy(room);
  std::vector<std::uint8_t> copies;  // the entries found, copied out of their segments
  std::vector<Located> found;
  const std::uint32_t count = ring.Count();
  for (std::uint32_t slot = 0; slot < count; ++slot) {
    detail::SegmentHeader* segment = ring.Segment(slot);
    const std::uint64_t claim = __atomic_load_n(&segment->claim, __ATOMIC_ACQUIRE);
    if (claim == 0) continue;
    const std::uint32_t fill =
        std::min<std::uint32_t>(__atomic_load_n(&segment->fill, __ATOMIC_ACQUIRE), room);
    const auto* data = reinterpret_cast<const std::uint8_t*>(segment) + detail::kSegmentHeaderSize;
    korvil::LoadEntryBytes(segmentCopy.data(), data, fill);
    // Claimed again while it was copied: what the copy holds may be torn. Its entries are
    // counted as overwritten by that claim.
    if (__atomic_load_n(&segment->claim, __ATOMIC_ACQUIRE) != claim) continue;
    detail::WalkEntries(segmentCopy.data(), fill, [&](std::uint32_t at, std::uint32_t size) {
      const std::uint8_t* entry = segmentCopy.data() + at;
      const std::uint32_t epoch = korvil_load32(entry + kEntryEpochOffset);
      // Index 0: handed out but never written, or written before the point was registered.
      if (epoch >= mark.epoch && korvil_load16(entry) != 0) {
        found.push_back({epoch, claim, at, copies.size(), size});
        copies.insert(copies.end(), entry, entry + size);
      }
    });
  }
  std::sort(found.begin(), found.end(), [](const Located& a, const Located& b) {
    return std::tie(a.epoch, a.claim, a.offset) < std::tie(b.epoch, b.claim, b.offset);
  });
  records.reserve(found.size());
  for (const Located& l : found) records.push_back(Decode(copies.data() + l.copied, l.size));
  return records;
}

std::vector<Record> ReadCapture() {
  std::vector<Record> records;
  if (!IsAttached()) return records;
  const KorvilState& s = korvil_state;
  const std::uint8_t* area = detail::AttachedRing().capture;
  const std::uint32_t fill = s.header->captureFill;
  detail::WalkEntries(area, fill, [&](std::uint32_t at, std::uint32_t size) {
    records.push_back(Decode(area + at, size));
  });
  return records;
}

std::string FormatLine(const Record& record) {
  std::string line = record.levelName;
  if (!record.label.empty()) line += " " + record.label;
  if (!record.file.empty()) line += " " + record.file + ":" + std::to_string(record.line);
  line += " " + record.text;
  return line;
}

std::vector<std::string> LinesSince(Mark mark) {
  std::vector<std::string> lines;
  for (const Record& record : ReadSince(mark)) lines.push_back(FormatLine(record));
  return lines;
}

}  // namespace korvil_attach
