/// @file
/// A compiled format written at the call site: a formatted point whose conversions are all plain
/// %d, %i or %u has its text written by code made for its format alone, the literal runs as copies
/// of known length and each number in place, with no directive to read at run time. Every other
/// format is run by korvil_format_compiled. The format reaches here as a lambda that returns the
/// literal, so that it stays a constant inside the function.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "korvil/korvil_format_check.h"
#include "korvil/korvil_format_digits.h"

namespace korvil::detail {

template <class Step, std::size_t... I>
[[gnu::always_inline]] inline void ForEachIndex(Step step, std::index_sequence<I...>) {
  (step(std::integral_constant<std::size_t, I>{}), ...);
}

// The compiled form of the format that `format` returns.
#define KORVIL_COMPILED_OF_(format) \
  ::korvil::detail::CompileFormat<::korvil::detail::DirectiveCount(format())>(format())

/// Writes the text of a decimal-only format (CompiledFormat::decimalOnly) into `text`, which holds
/// at least CompiledFormat::longest characters, from one 32-bit value per conversion; answers its
/// length. No NUL is written.
template <class Format>
[[gnu::always_inline]] inline std::size_t FormatDecimalOnly(char* text, Format format,
                                                            const std::uint32_t* numbers) {
  static constexpr auto program = KORVIL_COMPILED_OF_(format);
  static_assert(program.decimalOnly, "a format with other conversions is run by the formatter");
  constexpr std::size_t kCount = sizeof program.directives / sizeof program.directives[0];
  char* p = text;
  ForEachIndex(
      [&](auto index) {
        constexpr KorvilDirective d = program.directives[decltype(index)::value];
        if constexpr (d.literalLength != 0) {
          std::memcpy(p, format() + d.literalOffset, d.literalLength);
          p += d.literalLength;
        }
        if constexpr (d.conversion == 'd' || d.conversion == 'i' || d.conversion == 'u')
          p = WriteDecimal32(p, *numbers++, d.conversion != 'u');
      },
      std::make_index_sequence<kCount>{});
  return static_cast<std::size_t>(p - text);
}

}  // namespace korvil::detail
