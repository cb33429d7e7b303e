#include "korvil_entry_decoder.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "korvil/korvil_format.h"
#include "korvil_load.h"
#include "korvil_ring.h"

namespace korvil_attach::detail {
namespace {

// The NUL-terminated string at `offset`, or null where TableString would answer otherwise.
const char* InPlace(const EntryTables& tables, std::uint32_t offset) {
  if (offset == KORVIL_STRING_NONE || offset >= tables.stringBytes) return nullptr;
  const char* text = tables.strings + offset;
  return std::memchr(text, 0, tables.stringBytes - offset) != nullptr ? text : nullptr;
}

// `out` as the table's string at `offset`, in the room it has.
void AssignTableString(const EntryTables& tables, std::uint32_t offset, std::string& out) {
  if (const char* text = InPlace(tables, offset)) {
    out.assign(text);
  } else {
    out = TableString(tables, offset);
  }
}

// `out` as the format at `offset` of the table formatted with the slots, in the room it has.
void AssignFormatted(const EntryTables& tables, std::uint32_t offset, const std::uint32_t* slots,
                     std::size_t count, std::string& out) {
  char text[KORVIL_TEXT_SIZE];
  const char* format = InPlace(tables, offset);
  if (format != nullptr) {
    korvil_format_slots(text, sizeof text, format, slots, count);
  } else {
    korvil_format_slots(text, sizeof text, TableString(tables, offset).c_str(), slots, count);
  }
  out.assign(text, strnlen(text, sizeof text));
}

std::string Formatted(const std::string& format, const std::uint32_t* slots, std::size_t count) {
  char text[KORVIL_TEXT_SIZE];
  korvil_format_slots(text, sizeof text, format.c_str(), slots, count);
  return std::string(text, strnlen(text, sizeof text));
}

// The text of a predefined message, empty when the table is too short to hold it.
std::string PredefinedText(const EntryTables& tables, unsigned number) {
  KorvilMessageEntry message;
  return MessageAt(tables, number, message) ? TableString(tables, message.textOffset)
                                            : std::string();
}

// The argument slots of a value point that its own record says it has; `count` from the entry's
// size otherwise.
std::size_t PointSlots(const EntryTables& tables, unsigned index, std::uint32_t* slots,
                       std::size_t count) {
  if (tables.points == nullptr || index == 0 || index > tables.pointCount) return count;
  const KorvilTracePoint* point = tables.points[index - 1];
  if (point == nullptr) return count;
  const unsigned n = point->argBytes;
  if (n == 0 || n > KORVIL_MAX_ARG_BYTES) return 0;
  if (n < KORVIL_SLOT_BYTES) {
    slots[0] &= 0xFFFF;  // one 16-bit value
    return 1;
  }
  return std::min<std::size_t>(count, n / KORVIL_SLOT_BYTES);
}

}  // namespace

EntryTables TablesOf(const std::uint8_t* data, const layout::Geometry& geometry,
                     const layout::Offsets& offsets, std::uint32_t labelCount,
                     std::uint32_t messageCount) {
  EntryTables tables;
  tables.messages = data + offsets.messages;
  tables.messageCount = messageCount;
  tables.labels = data + offsets.labels;
  tables.labelCount = labelCount;
  tables.strings = reinterpret_cast<const char*>(data + offsets.strings);
  tables.stringBytes = geometry.strings;
  return tables;
}

std::string TableString(const EntryTables& tables, std::uint32_t offset) {
  if (offset == KORVIL_STRING_NONE) return std::string();
  if (offset >= tables.stringBytes) return "?";
  const char* text = tables.strings + offset;
  const std::size_t room = tables.stringBytes - offset;
  const std::size_t length = strnlen(text, room);
  if (length == room) return "(text without its end)";
  return std::string(text, length);
}

bool MessageAt(const EntryTables& tables, unsigned index, KorvilMessageEntry& message) {
  if (index == 0 || index > tables.messageCount) return false;
  message = Load<KorvilMessageEntry>(tables.messages +
                                     std::size_t{index - 1} * sizeof(KorvilMessageEntry));
  return true;
}

namespace {

// An entry's message index and level, and its message: false when the index names none. The
// index may carry the level in its top 4 bits.
bool Resolve(const EntryTables& tables, std::uint16_t word0, ImageEntry& out,
             KorvilMessageEntry& message) {
  out.index = word0;
  if (word0 >= KORVIL_LEVEL_IN_ENTRY_INDEX_LIMIT &&
      MessageAt(tables, word0 & KORVIL_ENTRY_INDEX_MASK, message) &&
      (message.level & KORVIL_LEVEL_IN_ENTRY) != 0) {
    out.index = word0 & KORVIL_ENTRY_INDEX_MASK;
    out.level = word0 >> KORVIL_ENTRY_LEVEL_SHIFT;
    return true;
  }
  const bool known = MessageAt(tables, word0, message);
  out.level = known ? message.level & KORVIL_LEVEL_MASK : KORVIL_MESSAGE_NO_LEVEL;
  return known;
}

// The label, file and line of a point's message; predefined messages have none.
void Place(const EntryTables& tables, const KorvilMessageEntry& message, ImageEntry& out) {
  if (message.labelIndex == KORVIL_LABEL_PREDEFINED_ENTRY + 1) return;
  const unsigned labelEntry = message.labelIndex - 1u + out.channel;
  if (message.labelIndex != 0 && labelEntry < tables.labelCount)
    AssignTableString(
        tables,
        Load<KorvilLabel>(tables.labels + std::size_t{labelEntry} * sizeof(KorvilLabel)).nameOffset,
        out.label);
  AssignTableString(tables, message.fileOffset, out.file);
  out.line = message.line;
}

// Whether the message is that of a text point, whose entry holds its formatted text.
bool IsTextPoint(const EntryTables& tables, const KorvilMessageEntry& message) {
  KorvilMessageEntry text;
  return (message.kind & KORVIL_KIND_MESSAGE_NUMBER) != 0 &&
         MessageAt(tables, KORVIL_MESSAGE_TEXT, text) && message.textOffset == text.textOffset;
}

}  // namespace

void DecodeEntry(const EntryTables& tables, const std::uint8_t* entry, std::uint32_t size,
                 ImageEntry& out) {
  const std::uint16_t word2 = korvil_load16(entry + KORVIL_ENTRY_CHANNEL_OFFSET);
  out.channel = word2 >> KORVIL_ENTRY_CHANNEL_SHIFT;
  out.thread = word2 & KORVIL_ENTRY_WRITER_MASK;
  out.epoch = korvil_load32(entry + KORVIL_ENTRY_EPOCH_OFFSET);
  KorvilMessageEntry message{};
  const bool known =
      Resolve(tables, korvil_load16(entry + KORVIL_ENTRY_INDEX_OFFSET), out, message);
  out.levelName.assign(KorvilLevelName(out.level));
  // What only some entries have; the strings keep their room for the next entry.
  out.label.clear();
  out.file.clear();
  out.line = 0;
  out.valuePoint = false;
  out.values.clear();

  const std::uint8_t* payload = entry + KORVIL_ENTRY_HEADER_SIZE;
  const std::uint32_t room = size - KORVIL_ENTRY_HEADER_SIZE;
  std::uint32_t slots[KORVIL_MAX_ARG_SLOTS] = {};
  std::size_t slotCount = std::min<std::size_t>(room / KORVIL_SLOT_BYTES, KORVIL_MAX_ARG_SLOTS);
  std::memcpy(slots, payload, slotCount * KORVIL_SLOT_BYTES);

  if (out.index == KORVIL_MESSAGE_SHORT_VALUE) {
    const std::uint32_t value = room >= 2 ? korvil_load16(payload) : 0;
    out.text = Formatted(PredefinedText(tables, KORVIL_MESSAGE_SHORT_VALUE), &value, 1);
    return;
  }
  if (!known) {
    out.text = "(unknown message " + std::to_string(out.index) + ")";
    return;
  }
  if (out.index == KORVIL_MESSAGE_TABLE_FULL) {
    // A point that found the message table full: only its raw values are known.
    out.text = TableString(tables, message.textOffset);
    for (std::size_t i = 0; i < slotCount; ++i) {
      char value[16];
      korvil_snprintf(value, sizeof value, " %08X", slots[i]);
      out.text += value;
    }
    return;
  }
  Place(tables, message, out);
  if (IsTextPoint(tables, message)) {
    out.text.assign(reinterpret_cast<const char*>(payload),
                    strnlen(reinterpret_cast<const char*>(payload), room));
    return;
  }
  // The entry's size says how many slots it holds (the allocator leaves the half of a 16-bit
  // value's slot at 0), unless the point's own record is at hand.
  slotCount = PointSlots(tables, out.index, slots, slotCount);
  AssignFormatted(tables, message.textOffset, slots, slotCount, out.text);
  out.valuePoint = true;
  out.values.assign(slots, slots + slotCount);
}

void LocateEntries(const std::uint8_t* data, std::uint32_t fill, std::uint64_t claim,
                   std::uint64_t claimNs, std::uint32_t segment, std::size_t at,
                   std::uint32_t minEpoch, std::vector<LocatedEntry>& found) {
  std::uint64_t timeNs = claimNs;
  WalkEntries(data, fill, [&](std::uint32_t offset, std::uint32_t size) {
    if (KorvilIsTimeMark(data + offset, size)) {
      timeNs = KorvilTimeMarkNs(data + offset);
      return;
    }
    const std::uint32_t epoch = korvil_load32(data + offset + KORVIL_ENTRY_EPOCH_OFFSET);
    if (epoch >= minEpoch && korvil_load16(data + offset + KORVIL_ENTRY_INDEX_OFFSET) != 0)
      found.push_back({epoch, claim, offset, size, segment, at + offset, timeNs});
  });
}

void SortByWriteOrder(std::vector<LocatedEntry>& found) {
  std::sort(found.begin(), found.end(), [](const LocatedEntry& a, const LocatedEntry& b) {
    return std::tie(a.epoch, a.claim, a.offset) < std::tie(b.epoch, b.claim, b.offset);
  });
}

std::string EntryLine(const std::string& levelName, const std::string& label,
                      const std::string& file, unsigned line, const std::string& text) {
  std::string out = levelName;
  if (!label.empty()) out += " " + label;
  if (!file.empty()) out += " " + file + ":" + std::to_string(line);
  out += " " + text;
  return out;
}

}  // namespace korvil_attach::detail
