/// @file
/// The byte format of a trace buffer and of a trace file, in one place: the entry words, the
/// trace header and its tables, the system header, the process table, the ring's segment headers
/// and control block, the file header. The emit path, registration, the attach step, the exit
/// sequence and the readers all take their offsets and sizes from here.
///
/// A buffer is shared with other processes and saved to files that later versions read, so
/// every offset below is checked at compile time; a new field goes into reserved room or at the
/// end, never between others. Fields are fixed-width and no stored structure holds a pointer: a
/// 32-bit build lays each out byte for byte as a 64-bit build does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Levels

/// Levels 0..9; a point of level L is written while its module's level is L or more.
enum KorvilLevel : std::uint8_t {
  KORVIL_LEVEL_OFF = 0,
  KORVIL_LEVEL_SYS_ERR = 1,
  KORVIL_LEVEL_SYS_WRN = 2,
  KORVIL_LEVEL_SYS_MSG = 3,
  KORVIL_LEVEL_ERR = 4,
  KORVIL_LEVEL_WRN = 5,
  KORVIL_LEVEL_INF = 6,
  KORVIL_LEVEL_1 = 7,
  KORVIL_LEVEL_2 = 8,
  KORVIL_LEVEL_3 = 9,
};
/// The number of levels.
constexpr unsigned KORVIL_LEVEL_COUNT = 10;

/// The names of the levels, as readers show them; "?" for anything above.
inline constexpr const char* KORVIL_LEVEL_NAMES[KORVIL_LEVEL_COUNT] = {
    "OFF", "SYS_ERR", "SYS_WRN", "SYS_MSG", "ERR", "WRN", "INF", "1", "2", "3"};
/// The name readers show for a level above 9.
constexpr const char* KORVIL_LEVEL_NAME_UNKNOWN = "?";
/// The name of a level, KORVIL_LEVEL_NAME_UNKNOWN above 9.
constexpr const char* KorvilLevelName(unsigned level) {
  return level < KORVIL_LEVEL_COUNT ? KORVIL_LEVEL_NAMES[level] : KORVIL_LEVEL_NAME_UNKNOWN;
}

/// Bits of a point's and a message entry's level byte.
///@{
constexpr std::uint8_t KORVIL_LEVEL_MASK = 0x0F;
constexpr std::uint8_t KORVIL_LEVEL_IN_ENTRY = 0x80;
///@}
/// The level byte before a preset channel label's name: above 9, so its module sets it.
constexpr std::uint8_t KORVIL_LEVEL_NOT_SET = 0x7F;

/// Bits of a point's and a message entry's kind byte.
///@{
constexpr std::uint8_t KORVIL_KIND_MESSAGE_NUMBER = 0x80;
constexpr std::uint8_t KORVIL_KIND_CAPTURE_ONCE = 0x40;
constexpr std::uint8_t KORVIL_KIND_FIXED_TEXT = 0x20;
///@}

/// Predefined messages: the first six entries of the message table, by their 1-based number.
///@{
constexpr std::uintptr_t KORVIL_MESSAGE_TRACE_OVERFLOW = 1;  ///< entries lost, as a count
constexpr std::uintptr_t KORVIL_MESSAGE_TABLE_FULL = 2;      ///< points that found the table full
constexpr std::uintptr_t KORVIL_MESSAGE_INDENT = 3;
constexpr std::uintptr_t KORVIL_MESSAGE_SHORT_VALUE = 4;  ///< one 16-bit argument
constexpr std::uintptr_t KORVIL_MESSAGE_TIME = 5;
constexpr std::uintptr_t KORVIL_MESSAGE_TEXT = 6;  ///< the text of a formatted point
constexpr std::uintptr_t KORVIL_MESSAGE_PREDEFINED_COUNT = 6;
///@}
/// The level byte of a predefined message's entry: none (a reader shows "?").
constexpr std::uint8_t KORVIL_MESSAGE_NO_LEVEL = 0x0F;

// ---------------------------------------------------------------------------------------------
// Entries

/// The header of an entry in the ring or the capture area, the payload behind it. The emit path
/// writes the index and channel words; the ring's allocator the rest.
struct KorvilEntryHeader {
  std::uint16_t index;    ///< message index; the top 4 bits may carry the level (below)
  std::uint16_t channel;  ///< bits 11-15: the channel; bits 0-10: the allocator's writer number
  std::uint16_t size;     ///< the entry's size, header included
  std::uint16_t reserved06;
  std::uint32_t epoch;  ///< the ring's epoch when the entry was handed out
  std::uint32_t claim;  ///< low half of its segment's claim number
};
static_assert(offsetof(KorvilEntryHeader, index) == 0);
static_assert(offsetof(KorvilEntryHeader, channel) == 2);
static_assert(offsetof(KorvilEntryHeader, size) == 4);
static_assert(offsetof(KorvilEntryHeader, epoch) == 8);
static_assert(offsetof(KorvilEntryHeader, claim) == 12);
static_assert(sizeof(KorvilEntryHeader) == 16);

/// Where the entry header's fields lie, its size, and the bits of its channel word.
///@{
constexpr std::size_t KORVIL_ENTRY_INDEX_OFFSET = offsetof(KorvilEntryHeader, index);
constexpr std::size_t KORVIL_ENTRY_CHANNEL_OFFSET = offsetof(KorvilEntryHeader, channel);
constexpr std::size_t KORVIL_ENTRY_SIZE_OFFSET = offsetof(KorvilEntryHeader, size);
constexpr std::size_t KORVIL_ENTRY_EPOCH_OFFSET = offsetof(KorvilEntryHeader, epoch);
constexpr std::size_t KORVIL_ENTRY_CLAIM_OFFSET = offsetof(KorvilEntryHeader, claim);
constexpr std::size_t KORVIL_ENTRY_HEADER_SIZE = sizeof(KorvilEntryHeader);
constexpr unsigned KORVIL_ENTRY_CHANNEL_SHIFT = 11;
constexpr unsigned KORVIL_ENTRY_CHANNEL_MASK = 31;
constexpr unsigned KORVIL_ENTRY_WRITER_MASK = (1u << KORVIL_ENTRY_CHANNEL_SHIFT) - 1;
///@}
/// A point with KORVIL_LEVEL_IN_ENTRY writes its level into the top 4 bits of the index word, so
/// its index must stay below the limit: such a point is refused (as by a full table) once 4095
/// messages are registered.
///@{
constexpr unsigned KORVIL_ENTRY_LEVEL_SHIFT = 12;
constexpr std::uint16_t KORVIL_ENTRY_INDEX_MASK = (1u << KORVIL_ENTRY_LEVEL_SHIFT) - 1;
constexpr std::uint32_t KORVIL_LEVEL_IN_ENTRY_INDEX_LIMIT = 1u << KORVIL_ENTRY_LEVEL_SHIFT;
///@}

/// A time mark: an entry the ring's allocator puts before a writer's entry when it drops a mark
/// (korvil_bump.h), under the predefined message "$Time$", whose payload is the monotonic clock
/// (KorvilSystemHeader::counterRate ticks a second) read while that entry was written. Every entry
/// of the writer's segment after the mark, up to the next one, takes the mark's time; those before
/// the first mark take the segment's claim time. Readers do not show marks, and the ring does not
/// count them among the segment's entries.
///@{
constexpr std::uint16_t KORVIL_TIME_MARK_INDEX = static_cast<std::uint16_t>(KORVIL_MESSAGE_TIME);
constexpr std::uint32_t KORVIL_TIME_MARK_SIZE = KORVIL_ENTRY_HEADER_SIZE + 8;
///@}

/// A value point's payload: its arguments in whole 32-bit slots, at most 16 of them.
///@{
constexpr unsigned KORVIL_SLOT_BYTES = sizeof(std::uint32_t);
constexpr unsigned KORVIL_MAX_ARG_BYTES = 67;
constexpr unsigned KORVIL_MAX_ARG_SLOTS = KORVIL_MAX_ARG_BYTES / KORVIL_SLOT_BYTES;
///@}
/// The entry of a value point of `argBytes` argument bytes, and of a text point's text of
/// `length` characters with its NUL, before the allocator's rounding.
constexpr std::uint32_t KorvilValueEntrySize(std::uint32_t argBytes) {
  return static_cast<std::uint32_t>(KORVIL_ENTRY_HEADER_SIZE) + argBytes;
}
/// The entry of a text point's text of `length` characters with its NUL, before rounding.
constexpr std::uint32_t KorvilTextEntrySize(std::uint32_t length) {
  return static_cast<std::uint32_t>(KORVIL_ENTRY_HEADER_SIZE) + length + 1;
}

/// Entries and tables hold their 16- and 32-bit fields at any alignment.
inline std::uint16_t korvil_load16(const std::uint8_t* at) {
  std::uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
/// Reads a 32-bit field at any alignment.
inline std::uint32_t korvil_load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
/// Reads a 64-bit field at any alignment.
inline std::uint64_t korvil_load64(const std::uint8_t* at) {
  std::uint64_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
/// True for a written time mark among a segment's entries (its index published).
inline bool KorvilIsTimeMark(const std::uint8_t* entry, std::uint32_t size) {
  return size == KORVIL_TIME_MARK_SIZE && korvil_load16(entry) == KORVIL_TIME_MARK_INDEX;
}
/// The time a time mark holds.
inline std::uint64_t KorvilTimeMarkNs(const std::uint8_t* entry) {
  return korvil_load64(entry + KORVIL_ENTRY_HEADER_SIZE);
}
/// Writes a 16-bit field at any alignment.
inline void korvil_store16(std::uint8_t* at, std::uint16_t value) {
  std::memcpy(at, &value, sizeof value);
}

// ---------------------------------------------------------------------------------------------
// The trace header and its tables: header, label table, message table, string area, capture area

/// The trace header: the buffer version, the fills of the capture and string areas, the table
/// counts and the loss counters.
struct KorvilHeader {
  std::uint16_t version;  ///< from KORVIL_VERSION_LISTS on, the module and point lists are filled
  std::uint8_t reserved02[0x1E];
  std::uint32_t captureFill;  ///< bytes of the capture area in use
  std::uint8_t reserved24[0x0C];
  std::uint16_t labelCount;    ///< labels in the label table
  std::uint16_t refStart;      ///< first entry of the reference region
  std::uint16_t messageCount;  ///< messages in the message table
  std::uint16_t stringFill;    ///< bytes of the string area in use
  std::uint8_t reserved38[0x02];
  std::uint8_t maxLevel;  ///< highest level a new label may start with
  std::uint8_t reserved3B[0xA1];
  std::uint16_t lostLabels;       ///< labels that found the table full
  std::uint16_t lostMessages;     ///< messages that found the table full
  std::uint16_t moduleListCount;  ///< entries of the module list
  std::uint16_t moduleListLost;   ///< modules that found the list full
  std::uint8_t reservedE4[0x1C];
};
static_assert(offsetof(KorvilHeader, version) == 0x00);
static_assert(offsetof(KorvilHeader, captureFill) == 0x20);
static_assert(offsetof(KorvilHeader, labelCount) == 0x30);
static_assert(offsetof(KorvilHeader, refStart) == 0x32);
static_assert(offsetof(KorvilHeader, messageCount) == 0x34);
static_assert(offsetof(KorvilHeader, stringFill) == 0x36);
static_assert(offsetof(KorvilHeader, maxLevel) == 0x3A);
static_assert(offsetof(KorvilHeader, lostLabels) == 0xDC);
static_assert(offsetof(KorvilHeader, lostMessages) == 0xDE);
static_assert(offsetof(KorvilHeader, moduleListCount) == 0xE0);
static_assert(offsetof(KorvilHeader, moduleListLost) == 0xE2);
static_assert(sizeof(KorvilHeader) == 0x100);

/// The header version from which on the module and point lists are filled.
constexpr std::uint16_t KORVIL_VERSION_LISTS = 433;
/// Where the header's 16-bit loss counters stop counting.
constexpr std::uint16_t KORVIL_COUNTER_MAX = 0xFFFF;

/// Label-table entry.
struct KorvilLabel {
  std::uint16_t nameOffset;  ///< into the string area
  std::uint8_t flags;        ///< bit 7: one channel of a module with several; bits 0-4: channel
  std::uint8_t level;        ///< 0..9; above 9: not set yet
};
static_assert(offsetof(KorvilLabel, nameOffset) == 0);
static_assert(offsetof(KorvilLabel, flags) == 2);
static_assert(offsetof(KorvilLabel, level) == 3);
static_assert(sizeof(KorvilLabel) == 4);
/// KorvilLabel::flags: the label is one channel of a module with several.
constexpr std::uint8_t KORVIL_LABEL_CHANNEL = 0x80;
/// KorvilLabel::flags: the channel number.
constexpr std::uint8_t KORVIL_LABEL_CHANNEL_MASK = 0x1F;
constexpr std::uint16_t KORVIL_LABEL_PREDEFINED_ENTRY = 0;  ///< 0-based entry of "$Predefined$"
constexpr std::uint16_t KORVIL_LABEL_OVERFLOW_ENTRY = 1;    ///< 0-based entry of "label_overflow"
constexpr std::uint32_t KORVIL_LABEL_FIXED_COUNT = 2;       ///< the two above

/// Message-table entry.
struct KorvilMessageEntry {
  std::uint16_t labelIndex;  ///< 1-based label of the point's module
  std::uint16_t fileOffset;  ///< the file's base name, in the string area
  std::uint16_t textOffset;  ///< the message text, in the string area
  std::uint16_t line;        ///< the source line
  std::uint8_t level;        ///< the point's level byte
  std::uint8_t kind;         ///< the point's kind byte
};
static_assert(offsetof(KorvilMessageEntry, labelIndex) == 0);
static_assert(offsetof(KorvilMessageEntry, fileOffset) == 2);
static_assert(offsetof(KorvilMessageEntry, textOffset) == 4);
static_assert(offsetof(KorvilMessageEntry, line) == 6);
static_assert(offsetof(KorvilMessageEntry, level) == 8);
static_assert(offsetof(KorvilMessageEntry, kind) == 9);
static_assert(sizeof(KorvilMessageEntry) == 10);

/// Table sizes: label and message indices, string offsets and the string fill are 16 bits.
///@{
constexpr std::uint32_t KORVIL_LABEL_CAPACITY_MAX = 0xFFFF;
constexpr std::uint32_t KORVIL_MESSAGE_CAPACITY_MAX = 0xFFFF;
constexpr std::uint32_t KORVIL_STRING_CAPACITY_MAX = 0xFFFF;
constexpr std::uint32_t KORVIL_STRING_CAPACITY_MIN = 256;
///@}

/// String area offsets with a meaning of their own.
///@{
constexpr std::uint16_t KORVIL_STRING_NONE = 0;   ///< no string: the area was full
constexpr std::uint16_t KORVIL_STRING_EMPTY = 3;  ///< the empty string
constexpr std::uint16_t KORVIL_STRING_FIRST = 4;  ///< where the first stored string goes
constexpr std::size_t KORVIL_LABEL_NAME_MAX = 36;
constexpr std::size_t KORVIL_TEXT_INTERN_MAX = 2047;
///@}

/// The capture area: entries as the ring holds them, one after another.
constexpr std::size_t KORVIL_CAPTURE_SIZE = 4096;

/// The trace locks, which an attached buffer holds as process-shared mutexes.
constexpr unsigned KORVIL_LOCK_COUNT = 7;

// ---------------------------------------------------------------------------------------------
// The mapped buffer: system header, process block, trace header and tables, lock mutexes, the
// ring's control block, the ring's segments

/// The first bytes of a mapped buffer's system header.
inline constexpr char KORVIL_BUFFER_MAGIC[8] = {'k', 'o', 'r', 'v', 'i', 'l', 'T', 'B'};
/// The layout version of the mapped buffer this header describes: 2 has the writers' time marks.
constexpr std::uint32_t KORVIL_BUFFER_LAYOUT_VERSION = 2;
/// The layout before time marks, which readers still read: an entry's time is placed between its
/// segment's claim and close times by its position.
constexpr std::uint32_t KORVIL_BUFFER_LAYOUT_POSITIONAL_TIMES = 1;
constexpr std::uint16_t KORVIL_BYTE_ORDER = 0x0102;        ///< stored in the writer's order
constexpr std::uint32_t KORVIL_BUFFER_READY = 0x52454459;  ///< "READY": the creator filled it
/// KorvilSystemHeader::flags: the trace threads are to end.
constexpr std::uint32_t KORVIL_SYSTEM_TERMINATE_FLAG = 0x1000;

/// The system header at the start of a mapped buffer: its identity, layout, sizes, clocks and
/// process mask.
struct KorvilSystemHeader {
  char magic[8];                ///< KORVIL_BUFFER_MAGIC
  std::uint32_t layoutVersion;  ///< KORVIL_BUFFER_LAYOUT_VERSION
  std::uint16_t byteOrder;      ///< KORVIL_BYTE_ORDER
  std::uint16_t headerBytes;    ///< sizeof(KorvilSystemHeader)
  std::uint64_t totalBytes;     ///< bytes of the whole mapped buffer
  std::uint32_t labels;         ///< label-table entries
  std::uint32_t messages;       ///< message-table entries
  std::uint32_t strings;        ///< bytes of the string area
  std::uint32_t segments;       ///< ring segments
  std::uint64_t segmentBytes;   ///< bytes of one segment
  std::uint32_t roundAdd;       ///< the entry size's rounding addend
  std::uint16_t sizeMask;       ///< the entry size's mask
  std::uint8_t maxLevel;        ///< highest level a new label may start with
  std::uint8_t capture;         ///< 1: the capture area is on
  std::uint64_t counterRate;    ///< ticks per second of the times in segment headers and rows
  std::uint64_t createdNs;      ///< wall clock
  std::uint32_t ready;          ///< KORVIL_BUFFER_READY once the creator has filled the buffer
  std::uint32_t reserved4C;
  std::uint64_t createdMonoNs;  ///< monotonic clock at the same moment as createdNs
  std::uint8_t reserved58[0xB4 - 0x58];
  std::uint32_t flags;  ///< the terminate flag
  std::uint8_t reservedB8[0x12C - 0xB8];
  std::uint8_t processMask[8];  ///< bit n set: process slot n + 1 taken
  std::uint8_t reserved134[0x200 - 0x134];
};
static_assert(offsetof(KorvilSystemHeader, magic) == 0x00);
static_assert(offsetof(KorvilSystemHeader, layoutVersion) == 0x08);
static_assert(offsetof(KorvilSystemHeader, byteOrder) == 0x0C);
static_assert(offsetof(KorvilSystemHeader, headerBytes) == 0x0E);
static_assert(offsetof(KorvilSystemHeader, totalBytes) == 0x10);
static_assert(offsetof(KorvilSystemHeader, labels) == 0x18);
static_assert(offsetof(KorvilSystemHeader, messages) == 0x1C);
static_assert(offsetof(KorvilSystemHeader, strings) == 0x20);
static_assert(offsetof(KorvilSystemHeader, segments) == 0x24);
static_assert(offsetof(KorvilSystemHeader, segmentBytes) == 0x28);
static_assert(offsetof(KorvilSystemHeader, roundAdd) == 0x30);
static_assert(offsetof(KorvilSystemHeader, sizeMask) == 0x34);
static_assert(offsetof(KorvilSystemHeader, maxLevel) == 0x36);
static_assert(offsetof(KorvilSystemHeader, capture) == 0x37);
static_assert(offsetof(KorvilSystemHeader, counterRate) == 0x38);
static_assert(offsetof(KorvilSystemHeader, createdNs) == 0x40);
static_assert(offsetof(KorvilSystemHeader, ready) == 0x48);
static_assert(offsetof(KorvilSystemHeader, createdMonoNs) == 0x50);
static_assert(offsetof(KorvilSystemHeader, flags) == 0xB4);
static_assert(offsetof(KorvilSystemHeader, processMask) == 0x12C);
static_assert(sizeof(KorvilSystemHeader) == 0x200);
/// What the exit sequence, which sees the system header only as bytes, reads and writes.
///@{
constexpr std::size_t KORVIL_SYSTEM_FLAGS_OFFSET = offsetof(KorvilSystemHeader, flags);
constexpr std::size_t KORVIL_SYSTEM_PROCESS_MASK_OFFSET = offsetof(KorvilSystemHeader, processMask);
///@}

/// A row of the process table: slot n lies in row n - 1.
///@{
constexpr unsigned KORVIL_PROCESS_SLOTS = 64;
constexpr std::size_t KORVIL_PROCESS_NAME_SIZE = 60;
constexpr std::uint32_t KORVIL_ROW_FREE = 0;
constexpr std::uint32_t KORVIL_ROW_LIVE = 1;
constexpr std::uint32_t KORVIL_ROW_LEFT =
    2;  ///< its process left (or was found gone); kept for its name
///@}
/// A process's row of the process table.
struct KorvilProcessRow {
  std::uint32_t pid;       ///< the process id
  std::uint32_t state;     ///< KORVIL_ROW_FREE, KORVIL_ROW_LIVE or KORVIL_ROW_LEFT
  std::uint16_t instance;  ///< the process's instance number
  std::uint16_t reserved0A[3];
  std::uint64_t startNs;     ///< wall clock
  std::uint64_t lifeSignNs;  ///< monotonic clock, refreshed by the process's trace thread
  char name[KORVIL_PROCESS_NAME_SIZE];  ///< the process name, NUL-terminated
  std::uint8_t reserved5C[4];
  /// When the process started, in clock ticks after boot (0: not known): tells the process that
  /// joined from another that got its pid later.
  std::uint64_t startTicks;
  std::uint8_t reserved68[0x80 - 0x68];
};
static_assert(offsetof(KorvilProcessRow, pid) == 0x00);
static_assert(offsetof(KorvilProcessRow, state) == 0x04);
static_assert(offsetof(KorvilProcessRow, instance) == 0x08);
static_assert(offsetof(KorvilProcessRow, startNs) == 0x10);
static_assert(offsetof(KorvilProcessRow, lifeSignNs) == 0x18);
static_assert(offsetof(KorvilProcessRow, name) == 0x20);
static_assert(offsetof(KorvilProcessRow, startTicks) == 0x60);
static_assert(sizeof(KorvilProcessRow) == 0x80);

/// Every process that joined, slot or not, also leaves its row in a history of the last
/// KORVIL_HISTORY_ROWS, so that the entries of a process whose slot went to another keep its name.
constexpr unsigned KORVIL_HISTORY_ROWS = 256;
/// The process table: the live rows and the history of those that joined.
struct KorvilProcessBlock {
  std::uint8_t reserved00[0x20];
  std::uint64_t mask;         ///< bit n set: row n is live
  std::uint64_t historyNext;  ///< rows written to the history, raised atomically
  std::uint8_t reserved30[0x40 - 0x30];
  KorvilProcessRow rows[KORVIL_PROCESS_SLOTS];    ///< row n - 1 for process slot n
  KorvilProcessRow history[KORVIL_HISTORY_ROWS];  ///< the last rows written, round robin
};
static_assert(offsetof(KorvilProcessBlock, mask) == 0x20);
static_assert(offsetof(KorvilProcessBlock, historyNext) == 0x28);
static_assert(offsetof(KorvilProcessBlock, rows) == 0x40);
static_assert(offsetof(KorvilProcessBlock, history) == 0x40 + 64 * 0x80);
static_assert(sizeof(KorvilProcessBlock) == 0x40 + (64 + 256) * 0x80);
/// Where the live-row mask lies, for the exit sequence that sees the block as bytes.
constexpr std::size_t KORVIL_BLOCK_PROCESS_MASK_OFFSET = offsetof(KorvilProcessBlock, mask);
// One bit per slot in either mask.
static_assert(KORVIL_PROCESS_SLOTS == 8 * sizeof(KorvilProcessBlock::mask));
static_assert(KORVIL_PROCESS_SLOTS == 8 * sizeof(KorvilSystemHeader::processMask));

/// A ring segment's header; its entries follow it.
struct KorvilSegmentHeader {
  std::uint64_t claim;      ///< 1-based claim number, 0 = never claimed
  std::uint32_t fill;       ///< bytes of entries behind the header
  std::uint32_t count;      ///< entries in the segment, stored when its writer gives it up
  std::uint32_t open;       ///< 1 while a writer owns the segment
  std::uint32_t writer;     ///< the writer number that owns it
  std::uint32_t pid;        ///< the process that claimed it
  std::uint32_t slot;       ///< its process slot, 0 = none
  std::uint64_t claimNs;    ///< monotonic clock at the claim
  std::uint64_t closeNs;    ///< monotonic clock when it was given up, 0 while open
  std::uint64_t prevClaim;  ///< the claim this one replaced, 0 for none
  std::uint32_t prevCount;  ///< the entries that claim held: what a reader that missed it lost
  std::uint8_t reserved3C[4];
};
static_assert(offsetof(KorvilSegmentHeader, claim) == 0x00);
static_assert(offsetof(KorvilSegmentHeader, fill) == 0x08);
static_assert(offsetof(KorvilSegmentHeader, count) == 0x0C);
static_assert(offsetof(KorvilSegmentHeader, open) == 0x10);
static_assert(offsetof(KorvilSegmentHeader, writer) == 0x14);
static_assert(offsetof(KorvilSegmentHeader, pid) == 0x18);
static_assert(offsetof(KorvilSegmentHeader, slot) == 0x1C);
static_assert(offsetof(KorvilSegmentHeader, claimNs) == 0x20);
static_assert(offsetof(KorvilSegmentHeader, closeNs) == 0x28);
static_assert(offsetof(KorvilSegmentHeader, prevClaim) == 0x30);
static_assert(offsetof(KorvilSegmentHeader, prevCount) == 0x38);
static_assert(sizeof(KorvilSegmentHeader) == 0x40);
/// The smallest segment: its header and one entry header.
constexpr std::size_t KORVIL_SEGMENT_MIN_BYTES =
    sizeof(KorvilSegmentHeader) + KORVIL_ENTRY_HEADER_SIZE;
/// The largest segment: a writer's bump window counts its bytes in 31 bits (korvil_bump.h).
constexpr std::size_t KORVIL_SEGMENT_MAX_BYTES = std::size_t{1} << 30;

/// The ring's control block, in room of KORVIL_CONTROL_BYTES.
struct alignas(64) KorvilRingControl {
  alignas(64) std::uint32_t epoch;      ///< read by every entry, written rarely
  alignas(64) std::uint64_t nextClaim;  ///< the next segment claim number
  std::uint64_t overwritten;            ///< entries overwritten unread
  std::uint64_t refused;                ///< entries refused for want of room
  std::uint32_t writers;                ///< writer numbers handed out
  std::uint32_t segments;               ///< segments of the attached block
  std::uint64_t segmentBytes;           ///< bytes of one segment
  std::uint64_t releases;  ///< segments given back (and blocks grown): a refused writer looks again
};
static_assert(offsetof(KorvilRingControl, epoch) == 0x00);
static_assert(offsetof(KorvilRingControl, nextClaim) == 0x40);
static_assert(offsetof(KorvilRingControl, overwritten) == 0x48);
static_assert(offsetof(KorvilRingControl, refused) == 0x50);
static_assert(offsetof(KorvilRingControl, writers) == 0x58);
static_assert(offsetof(KorvilRingControl, segments) == 0x5C);
static_assert(offsetof(KorvilRingControl, segmentBytes) == 0x60);
static_assert(offsetof(KorvilRingControl, releases) == 0x68);
/// The longest a process's ticker waits between two moves of its tick while its threads write
/// (korvil/korvil_bump.h).
constexpr unsigned KORVIL_TICK_MS = 1;
/// The room the ring's control block takes.
constexpr std::size_t KORVIL_CONTROL_BYTES = 192;
static_assert(sizeof(KorvilRingControl) <= KORVIL_CONTROL_BYTES);
/// Room for one lock mutex.
constexpr std::size_t KORVIL_MUTEX_BYTES = 64;
/// Alignment of the sections that follow the string area, and of the ring.
///@{
constexpr std::size_t KORVIL_SECTION_ALIGN = 64;
constexpr std::size_t KORVIL_RING_ALIGN = 4096;
///@}

// ---------------------------------------------------------------------------------------------
// Trace files: this header, then a snapshot of the buffer

/// The first bytes of a trace file.
inline constexpr char KORVIL_FILE_MAGIC[8] = {'k', 'o', 'r', 'v', 'i', 'l', 'T', 'F'};
/// The trace-file version this header describes.
constexpr std::uint32_t KORVIL_FILE_VERSION = 1;
/// The header of a trace file; a snapshot of the buffer follows it.
struct KorvilFileHeader {
  char magic[8];              ///< KORVIL_FILE_MAGIC
  std::uint32_t version;      ///< KORVIL_FILE_VERSION
  std::uint16_t byteOrder;    ///< KORVIL_BYTE_ORDER
  std::uint16_t headerBytes;  ///< sizeof(KorvilFileHeader)
  std::uint64_t counterRate;  ///< ticks per second of the buffer's times
  std::uint64_t savedWallNs;  ///< wall clock when the file was saved
  std::uint64_t savedMonoNs;  ///< monotonic clock at the same moment
  std::uint64_t imageBytes;   ///< bytes of the snapshot that follows
  std::uint8_t reserved30[0x10];
};
static_assert(offsetof(KorvilFileHeader, magic) == 0x00);
static_assert(offsetof(KorvilFileHeader, version) == 0x08);
static_assert(offsetof(KorvilFileHeader, byteOrder) == 0x0C);
static_assert(offsetof(KorvilFileHeader, headerBytes) == 0x0E);
static_assert(offsetof(KorvilFileHeader, counterRate) == 0x10);
static_assert(offsetof(KorvilFileHeader, savedWallNs) == 0x18);
static_assert(offsetof(KorvilFileHeader, savedMonoNs) == 0x20);
static_assert(offsetof(KorvilFileHeader, imageBytes) == 0x28);
static_assert(sizeof(KorvilFileHeader) == 0x40);
