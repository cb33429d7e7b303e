// The per-process trace state: where the attached buffer's header, tables and areas lie (their
// layout is korvil_buffer_format.h's), and how entries are allocated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvil/korvil_buffer_format.h"
#include "korvil/korvil_export.h"
#include "korvil/korvil_records.h"

constexpr std::size_t KORVIL_POOL_SIZE = 4;

// The entry allocator an attach step supplies: entry size, address of the capture slot (which
// holds the capture address or null) -> the entry, or null.
using KorvilAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);

struct KorvilState {
  std::uint8_t initialised;
  std::uint32_t pointsBeforeInit;  // raised atomically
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
  std::uint8_t* captureArea;  // null: capture off
  KorvilAllocateEntry allocateEntry;
  // An entry of requested size s takes (s + roundAdd) & sizeMask bytes, sizeMask when s is more.
  std::uint32_t roundAdd;  // rounding addend
  std::uint16_t sizeMask;  // size mask
  KorvilText pool[KORVIL_POOL_SIZE];
  std::uint8_t poolInUse[KORVIL_POOL_SIZE];
};

// The process's trace state: zero at load; only an attach step fills it.
extern "C" KORVIL_API KorvilState korvil_state;

// The static module that overflowing modules are mapped onto.
extern "C" KORVIL_API KorvilModule korvil_label_overflow_module;

extern "C" {
KORVIL_API bool korvil_admit(KorvilModule* module, unsigned channel, std::uint8_t level);
// Called with the module-registration lock (KORVIL_LOCK_MODULES) held.
KORVIL_API bool korvil_register_module(KorvilModule* module);
KORVIL_API bool korvil_register_point(KorvilModule* module, KorvilTracePoint* point);
KORVIL_API void korvil_register_file(KorvilSourceFile* record, const char* path);
KORVIL_API std::uint16_t korvil_intern(const char* text);
// Stores a label name as registration keeps it: a level byte, the name cut to
// KORVIL_LABEL_NAME_MAX characters, a NUL. Answers the name's offset, or KORVIL_STRING_NONE.
KORVIL_API std::uint16_t korvil_intern_label(const char* name, std::uint8_t level);
KORVIL_API std::uint8_t* korvil_capture_alloc(std::uint32_t size);
}
