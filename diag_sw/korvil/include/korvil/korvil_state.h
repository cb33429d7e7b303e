/// @file
/// The per-process trace state: where the attached buffer's header, tables and areas lie (their
/// layout is korvil_buffer_format.h's), and how entries are allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_export.h"
#include "korvil/korvil_records.h"

/// Buffers of the formatted-text pool.
constexpr std::size_t KORVIL_POOL_SIZE = 4;

/// The entry allocator an attach step supplies: entry size, address of the capture slot (which
/// holds the capture address or null) -> the entry, or null.
using KorvilAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);

/// The process's trace state: where the attached buffer's tables lie and how entries are allocated.
struct KorvilState {
  std::uint8_t initialised;          ///< non-zero once an attach step filled the state
  std::uint32_t pointsBeforeInit;    ///< raised atomically
  std::uint16_t labelCapacity;       ///< entries the label table holds
  std::uint32_t moduleListCapacity;  ///< entries the module list holds
  std::uint32_t messageCapacity;     ///< entries the message table holds
  std::uint32_t stringCapacity;      ///< bytes of the string area
  KorvilHeader* header;              ///< the buffer's header
  KorvilLabel* labelTable;           ///< the label table
  KorvilMessageEntry* messageTable;  ///< the message table
  char* stringArea;                  ///< the string area
  KorvilModule** moduleList;         ///< the module list
  KorvilTracePoint** pointList;      ///< the point list
  std::uint8_t* captureArea;         ///< null: capture off
  /// The attach step's entry allocator; one of the bump kind also fills the thread's bump window
  /// (korvil_bump.h), from which the emit path takes entries while it has room.
  KorvilAllocateEntry allocateEntry;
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
/// Room for  bytes in the capture area, or null when capture is off or the area is full.
KORVIL_API std::uint8_t* korvil_capture_alloc(std::uint32_t size);
}
