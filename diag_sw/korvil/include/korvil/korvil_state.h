// The per-process trace state and the layout of an attached trace buffer (header, label table,
// message table, string area, capture area). Offsets and widths are a format shared with other
// processes and with the trace reader: only add new fields at the end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvil/korvil_export.h"
#include "korvil/korvil_records.h"

struct KorvilHeader {
  std::uint16_t version;  ///< from KORVIL_VERSION_LISTS on, the module and point lists are filled
  std::uint8_t reserved02[0x1E];
  std::uint32_t captureFill;  ///< bytes of the capture area in use
  std::uint8_t reserved24[0x0C];
  std::uint16_t labelCount;
  std::uint16_t refStart;  ///< first entry of the reference region
  std::uint16_t messageCount;
  std::uint16_t stringFill;  ///< bytes of the string area in use
  std::uint8_t reserved38[0x02];
  std::uint8_t maxLevel;  ///< highest level a new label may start with
  std::uint8_t reserved3B[0xA1];
  std::uint16_t lostLabels;
  std::uint16_t lostMessages;
  std::uint16_t moduleListCount;
  std::uint16_t moduleListLost;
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

constexpr std::uint16_t KORVIL_VERSION_LISTS = 433;
constexpr std::uint16_t KORVIL_COUNTER_MAX = 0xFFFF;

/// Label-table entry.
struct KorvilLabel {
  std::uint16_t nameOffset;  ///< into the string area
  std::uint8_t flags;        ///< bit 7: one channel of a module with several; bits 0-4: channel
  std::uint8_t level;        ///< 0..9; above 9: not set yet
};
static_assert(sizeof(KorvilLabel) == 4);
constexpr std::uint8_t KORVIL_LABEL_CHANNEL = 0x80;
constexpr std::uint8_t KORVIL_LABEL_CHANNEL_MASK = 0x1F;
constexpr std::uint16_t KORVIL_LABEL_PREDEFINED_ENTRY = 0;  ///< 0-based entry of "$Predefined$"
constexpr std::uint16_t KORVIL_LABEL_OVERFLOW_ENTRY = 1;    ///< 0-based entry of "label_overflow"

/// Message-table entry.
struct KorvilMessageEntry {
  std::uint16_t labelIndex;
  std::uint16_t fileOffset;
  std::uint16_t textOffset;
  std::uint16_t line;
  std::uint8_t level;
  std::uint8_t kind;
};
static_assert(sizeof(KorvilMessageEntry) == 10);

/// String area offsets with a meaning of their own.
/// Message indices are 16 bits.
constexpr std::uint32_t KORVIL_MESSAGE_CAPACITY_MAX = 0xFFFF;
/// String-area offsets are 16 bits, and so is its fill in the header.
constexpr std::uint32_t KORVIL_STRING_CAPACITY_MAX = 0xFFFF;

constexpr std::uint16_t KORVIL_STRING_NONE = 0;   ///< no string: the area was full
constexpr std::uint16_t KORVIL_STRING_EMPTY = 3;  ///< the empty string
constexpr std::size_t KORVIL_LABEL_NAME_MAX = 36;
constexpr std::size_t KORVIL_TEXT_INTERN_MAX = 2047;

constexpr std::size_t KORVIL_CAPTURE_SIZE = 4096;
constexpr std::size_t KORVIL_POOL_SIZE = 4;

/// The entry allocator an attach step supplies: entry size, address of the capture slot (which
/// holds the capture address or null) -> the entry, or null.
using KorvilAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);

struct KorvilState {
  std::uint8_t initialised;
  std::uint32_t pointsBeforeInit;  ///< raised atomically
  std::uint16_t labelCapacity;
  std::uint32_t moduleListCapacity;
  std::uint32_t messageCapacity;
  std::uint32_t stringCapacity;
  KorvilHeader* header;
  KorvilLabel* labelTable;
  KorvilMessageEntry* messageTable;
  char* stringArea;
  KorvilModule** moduleList;
  KorvilTracePoint** pointList;
  std::uint8_t* captureArea;  ///< null: capture off
  KorvilAllocateEntry allocateEntry;
  /// An entry of requested size s takes (s + roundAdd) & sizeMask bytes, sizeMask when s is more.
  std::uint32_t roundAdd;  ///< rounding addend
  std::uint16_t sizeMask;  ///< size mask
  KorvilText pool[KORVIL_POOL_SIZE];
  std::uint8_t poolInUse[KORVIL_POOL_SIZE];
};

// The process's trace state: zero at load; only an attach step fills it.
extern "C" KORVIL_API KorvilState korvil_state;

// The static module that overflowing modules are mapped onto.
extern "C" KORVIL_API KorvilModule korvil_label_overflow_module;

extern "C" {
KORVIL_API bool korvil_admit(KorvilModule* module, unsigned channel, std::uint8_t level);
/// Called with the module-registration lock (KORVIL_LOCK_MODULES) held.
KORVIL_API bool korvil_register_module(KorvilModule* module);
KORVIL_API bool korvil_register_point(KorvilModule* module, KorvilTracePoint* point);
KORVIL_API void korvil_register_file(KorvilSourceFile* record, const char* path);
KORVIL_API std::uint16_t korvil_intern(const char* text);
/// Stores a label name as registration keeps it: a level byte, the name cut to
/// KORVIL_LABEL_NAME_MAX characters, a NUL. Answers the name's offset, or KORVIL_STRING_NONE.
KORVIL_API std::uint16_t korvil_intern_label(const char* name, std::uint8_t level);
KORVIL_API std::uint8_t* korvil_capture_alloc(std::uint32_t size);
}
