// The floors of a value point and a formatted point. A value point's: the same entry bytes stored
// through a call into a shared library and an indirect allocator call, and nothing else (no
// registration check, no capture, no bookkeeping an allocator needs for its reader).
#pragma once

#include <cstdint>

#define KORVIL_FLOOR_API __attribute__((visibility("default")))

extern "C" {
using FloorAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);
KORVIL_FLOOR_API extern FloorAllocateEntry floor_allocate;

KORVIL_FLOOR_API void floor_store_1(const void* point, unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_store_2(const void* point, unsigned channel, std::uint32_t slot0,
                                    std::uint32_t slot1);
// The floor of a formatted point: {fmt} formats the text into a buffer on the stack, which is
// then copied into an entry of the same ring.
KORVIL_FLOOR_API void floor_format_2(const void* point, unsigned channel, int value0,
                                     unsigned value1);
}
