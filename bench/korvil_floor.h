// The floors of a value point and a formatted point. A value point's, two of them: the same entry
// bytes stored by a bump of the thread's position in a ring, inside one call into a shared
// library; and the same bytes stored through that call and an indirect allocator call. Neither
// has a registration check, a capture, or the bookkeeping an allocator needs for its reader.
#pragma once

#include <cstddef>
#include <cstdint>

#define KORVIL_FLOOR_API __attribute__((visibility("default")))

extern "C" {
using FloorAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);
KORVIL_FLOOR_API extern FloorAllocateEntry floor_allocate;

// The ring the bump store writes into: `bytes` at `region`, handed out to threads in chunks.
KORVIL_FLOOR_API void floor_bump_ring(std::uint8_t* region, std::size_t bytes);
KORVIL_FLOOR_API void floor_bump_1(const void* point, unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_bump_2(const void* point, unsigned channel, std::uint32_t slot0,
                                   std::uint32_t slot1);

KORVIL_FLOOR_API void floor_store_1(const void* point, unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_store_2(const void* point, unsigned channel, std::uint32_t slot0,
                                    std::uint32_t slot1);
// The floor of a formatted point: {fmt} formats the text into a buffer on the stack, which is
// then copied into an entry of the same ring.
KORVIL_FLOOR_API void floor_format_2(const void* point, unsigned channel, int value0,
                                     unsigned value1);
}
