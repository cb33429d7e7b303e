// The floor of a value point: the same entry bytes stored through a call into a shared library
// and an indirect allocator call, and nothing else (no registration check, no capture, no
// bookkeeping an allocator needs for its reader).
#pragma once

#include <cstdint>

#define KORVIL_FLOOR_API __attribute__((visibility("default")))

extern "C" {
using FloorAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);
KORVIL_FLOOR_API extern FloorAllocateEntry floor_allocate;

KORVIL_FLOOR_API void floor_store_1(const void* point, unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_store_2(const void* point, unsigned channel, std::uint32_t slot0,
                                    std::uint32_t slot1);
}
