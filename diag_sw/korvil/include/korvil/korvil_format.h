/// @file
/// The facility's own printf-like formatter: binary numbers, digit grouping with a choice of
/// separator, centring, and an ignored flag besides the usual conversions. It never writes past
/// `size` bytes and always terminates; a size of 0 writes nothing and returns 0.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "korvil/korvil_export.h"

/// Flags of a compiled conversion, as the formatter reads them.
constexpr std::uint8_t KORVIL_FORMAT_LEFT = 1u << 0;    ///< '-'
constexpr std::uint8_t KORVIL_FORMAT_CENTRE = 1u << 1;  ///< '='
constexpr std::uint8_t KORVIL_FORMAT_ZERO = 1u << 2;    ///< '0'
constexpr std::uint8_t KORVIL_FORMAT_PLUS = 1u << 3;    ///< '+'
constexpr std::uint8_t KORVIL_FORMAT_SPACE = 1u << 4;   ///< ' '
constexpr std::uint8_t KORVIL_FORMAT_ALT = 1u << 5;     ///< '#'
constexpr std::uint8_t KORVIL_FORMAT_GROUP = 1u << 6;   ///< '\''
/// A width or precision that the next argument gives ('*').
constexpr std::int32_t KORVIL_FORMAT_FROM_ARGUMENT = -2;

/// One step of a format compiled at build time (korvil_format_check.h compiles a point's format
/// literal into a list of them): a run of the format's literal text, then one conversion.
struct KorvilDirective {
  std::uint32_t literalOffset;  ///< the run, in the format
  std::uint32_t literalLength;  ///< its length
  std::int32_t width;           ///< -1: none
  std::int32_t precision;       ///< -1: none
  std::uint8_t flags;           ///< KORVIL_FORMAT_ bits
  /// d i u o x X b c s p e E f F g G; NUL ends the list after the run; any other writes nothing.
  char conversion;
  std::uint8_t wide;   ///< "ll"
  std::uint8_t plain;  ///< 1: no flag, width or precision
};

/// One argument of a compiled format, in the member its conversion reads: integers (and '*'),
/// zero-extended from their 32 or 64 bits, in `integer`; doubles in `floating`; strings and
/// pointers in `pointer`.
union KorvilArg {
  std::uint64_t integer;  ///< integers and '*' values
  double floating;        ///< doubles
  const void* pointer;    ///< strings and pointers
};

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

/// The same formatter on a compiled format: `directives` as CompileFormat made them from
/// `format`, the arguments in the order of the format's reads. Writes what korvil_snprintf writes
/// for the same format and values.
KORVIL_API int korvil_format_compiled(char* destination, std::size_t size, const char* format,
                                      const KorvilDirective* directives,
                                      const KorvilArg* arguments);
}
