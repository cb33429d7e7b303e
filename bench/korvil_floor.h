// The floors of a value point and a formatted point. A value point's, two of them: the same entry
// bytes stored by a bump of the thread's position in a ring, inside one call into a shared
// library (with or without the store of the fill that lets a reader see it); and the same bytes
// stored through that call and an indirect allocator call. None has a registration check, a
// capture, or the rest of the bookkeeping an allocator needs for its reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvil/korvil_bump.h"
#include "korvil/korvil_records.h"

#define KORVIL_FLOOR_API __attribute__((visibility("default")))

extern "C" {
using FloorAllocateEntry = std::uint8_t* (*)(std::uint32_t size, std::uint8_t** captureSlot);
KORVIL_FLOOR_API extern FloorAllocateEntry floor_allocate;

// The ring the bump store writes into: `bytes` at `region`, handed out to threads in chunks.
KORVIL_FLOOR_API void floor_bump_ring(std::uint8_t* region, std::size_t bytes);
KORVIL_FLOOR_API void floor_bump_1(const void* point, unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_bump_2(const void* point, unsigned channel, std::uint32_t slot0,
                                   std::uint32_t slot1);

// The bump store and then the release store of the chunk's fill (kept in a header before the
// chunk's first entry, as a segment of the ring keeps it): the least a ring whose reader may copy
// it while threads write must store for an entry.
KORVIL_FLOOR_API void floor_bump_published_1(const void* point, unsigned channel,
                                             std::uint32_t slot0);
KORVIL_FLOOR_API void floor_bump_published_2(const void* point, unsigned channel,
                                             std::uint32_t slot0, std::uint32_t slot1);

KORVIL_FLOOR_API void floor_store_1(const void* point, unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_store_2(const void* point, unsigned channel, std::uint32_t slot0,
                                    std::uint32_t slot1);
// A registered plain value point's own steps in the attached ring, through the calling thread's
// bump window `window` (korvil_bump_window()): with the check of the ring's tick that drops time
// marks (as the library's value point does) and without it (as the value point was before time
// marks). They differ in that check alone, so their ratio is what time marks cost the point.
// `floor_tick` is the process's tick (korvil_bump_tick()), set before either is called.
KORVIL_FLOOR_API extern const std::uint32_t* floor_tick;
KORVIL_FLOOR_API void floor_value_timed_1(KorvilBumpWindow* window, KorvilTracePoint* point,
                                          unsigned channel, std::uint32_t slot0);
KORVIL_FLOOR_API void floor_value_untimed_1(KorvilBumpWindow* window, KorvilTracePoint* point,
                                            unsigned channel, std::uint32_t slot0);
// The floor of a formatted point: {fmt} formats the text into a buffer on the stack, which is
// then copied into an entry of the same ring.
KORVIL_FLOOR_API void floor_format_2(const void* point, unsigned channel, int value0,
                                     unsigned value1);
}
