/// @file
/// The facility's own printf-like formatter: binary numbers, digit grouping with a choice of
/// separator, centring, and an ignored flag besides the usual conversions. It never writes past
/// `size` bytes and always terminates; a size of 0 writes nothing and returns 0.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "korvil/korvil_export.h"

extern "C" {

/// Formats into `destination`, at most `size` bytes with the NUL; the length the whole text would
/// have.
KORVIL_API int korvil_vsnprintf(char* destination, std::size_t size, const char* format,
                                va_list arguments);
/// The same with the arguments in the call.
KORVIL_API int korvil_snprintf(char* destination, std::size_t size, const char* format, ...);

/// The same formatter reading its arguments from raw 32-bit slots, as an entry of a value point
/// stores them (a 64-bit value or a double takes two slots, low half first). Missing slots read
/// as 0; a string or pointer conversion never dereferences a slot: '%s' takes one slot and
/// writes "<NULL>" for 0 and "<STR>" otherwise, '%p' takes one slot and writes its value.
KORVIL_API int korvil_format_slots(char* destination, std::size_t size, const char* format,
                                   const std::uint32_t* slots, std::size_t slotCount);
}
