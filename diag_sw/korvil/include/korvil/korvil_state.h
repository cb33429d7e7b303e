/// @file
/// The per-process trace state and the layout of an attached trace buffer (header, label table,
/// message table, string area, capture area). Offsets and widths are a format shared with other
/// processes and with the trace reader: only add new fields at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvil/korvil_export.h"
#include "korvil/korvil_records.h"

/// The header at the start of an attached trace buffer: its version, fills and loss counters.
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

/// The buffer version from which on the module and point lists are filled.
constexpr std::uint16_t KORVIL_VERSION_LISTS = 433;
/// Where the header's 16-bit loss counters stop counting.
constexpr std::uint16_t KORVIL_COUNTER_MAX = 0xFFFF;

/// Label-table entry.
struct KorvilLabel {
  std::uint16_t nameOffset;  ///< into the string area
  std::uint8_t flags;        ///< bit 7: one channel of a module with several; bits 0-4: channel
  std::uint8_t level;        ///< 0..9; above 9: not set yet
};
static_assert(sizeof(KorvilLabel) == 4);
/// KorvilLabel::flags: the label is one channel of a module with several.
constexpr std::uint8_t KORVIL_LABEL_CHANNEL = 0x80;
/// KorvilLabel::flags: the channel number.
constexpr std::uint8_t KORVIL_LABEL_CHANNEL_MASK = 0x1F;
constexpr std::uint16_t KORVIL_LABEL_PREDEFINED_ENTRY = 0;  ///< 0-based entry of "$Predefined$"
constexpr std::uint16_t KORVIL_LABEL_OVERFLOW_ENTRY = 1;    ///< 0-based entry of "label_overflow"

/// Message-table entry.
struct KorvilMessageEntry {
  std::uint16_t labelIndex;  ///< 1-based label of the point's module
  std::uint16_t fileOffset;  ///< the file's base name, in the string area
  std::uint16_t textOffset;  ///< the message text, in the string area
  std::uint16_t line;        ///< the source line
  std::uint8_t level;        ///< the point's level byte
  std::uint8_t kind;         ///< the point's kind byte
};
static_assert(sizeof(KorvilMessageEntry) == 10);

/// String area offsets with a meaning of their own.
/// Message indices are 16 bits.
constexpr std::uint32_t KORVIL_MESSAGE_CAPACITY_MAX = 0xFFFF;
/// String-area offsets are 16 bits, and so is its fill in the header.
constexpr std::uint32_t KORVIL_STRING_CAPACITY_MAX = 0xFFFF;

constexpr std::uint16_t KORVIL_STRING_NONE = 0;   ///< no string: the area was full
constexpr std::uint16_t KORVIL_STRING_EMPTY = 3;  ///< the empty string
/// The most characters of a label name that registration keeps.
constexpr std::size_t KORVIL_LABEL_NAME_MAX = 36;
/// The most characters of a text that the string area takes.
constexpr std::size_t KORVIL_TEXT_INTERN_MAX = 2047;

/// Bytes of the capture area.
constexpr std::size_t KORVIL_CAPTURE_SIZE = 4096;
/// Buffers of the formatted-text pool.
constexpr std::size_t KORVIL_POOL_SIZE = 4;

/// The entry allocator an attach step supplies: entry size, address of the capture slot (which
/// holds the capture address or null) -> the entry, or null.
using KorvilAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);

/// The process's trace state: where the attached buffer's tables lie and how entries are allocated.
struct KorvilState {
  std::uint8_t initialised;           ///< non-zero once an attach step filled the state
  std::uint32_t pointsBeforeInit;     ///< raised atomically
  std::uint16_t labelCapacity;        ///< entries the label table holds
  std::uint32_t moduleListCapacity;   ///< entries the module list holds
  std::uint32_t messageCapacity;      ///< entries the message table holds
  std::uint32_t stringCapacity;       ///< bytes of the string area
  KorvilHeader* header;               ///< the buffer's header
  KorvilLabel* labelTable;            ///< the label table
  KorvilMessageEntry* messageTable;   ///< the message table
  char* stringArea;                   ///< the string area
  KorvilModule** moduleList;          ///< the module list
  KorvilTracePoint** pointList;       ///< the point list
  std::uint8_t* captureArea;          ///< null: capture off
  KorvilAllocateEntry allocateEntry;  ///< the attach step's entry allocator
  /// An entry of requested size s takes (s + roundAdd) & sizeMask bytes, sizeMask when s is more.
  std::uint32_t roundAdd;                    ///< rounding addend
  std::uint16_t sizeMask;                    ///< size mask
  KorvilText pool[KORVIL_POOL_SIZE];         ///< the formatted-text pool
  std::uint8_t poolInUse[KORVIL_POOL_SIZE];  ///< non-zero: that pool buffer is taken
};

/// The process's trace state: zero at load; only an attach step fills it.
extern "C" KORVIL_API KorvilState korvil_state;

/// The static module that overflowing modules are mapped onto.
extern "C" KORVIL_API KorvilModule korvil_label_overflow_module;

extern "C" {
/// Registers the module on its first point; true when a point of the level on the channel is to be
/// written. False before an attach (counted).
KORVIL_API bool korvil_admit(KorvilModule* module, unsigned channel, std::uint8_t level);
/// Called with the module-registration lock (KORVIL_LOCK_MODULES) held.
KORVIL_API bool korvil_register_module(KorvilModule* module);
/// Enters the point in the message table; false when the table is full (the loss is counted).
KORVIL_API bool korvil_register_point(KorvilModule* module, KorvilTracePoint* point);
/// Interns the base name of the path into the source-file record.
KORVIL_API void korvil_register_file(KorvilSourceFile* record, const char* path);
/// Stores the text in the string area; its offset, or KORVIL_STRING_NONE when the area is full.
KORVIL_API std::uint16_t korvil_intern(const char* text);
/// Stores a label name as registration keeps it: a level byte, the name cut to
/// KORVIL_LABEL_NAME_MAX characters, a NUL. Answers the name's offset, or KORVIL_STRING_NONE.
KORVIL_API std::uint16_t korvil_intern_label(const char* name, std::uint8_t level);
/// Room for `size` bytes in the capture area, or null when capture is off or the area is full.
KORVIL_API std::uint8_t* korvil_capture_alloc(std::uint32_t size);
}
