/// @file
/// Decimal digits, shared by the formatter and the formatted points whose formats are compiled into
/// the call site (korvil_trace_inline.h), so that both write the same digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvil::detail {

inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

/// Decimal digits of a 32-bit value, built backwards so that they end at `end`.
[[gnu::always_inline]] inline char* Decimal32Digits(char* end, std::uint32_t v) {
  char* p = end;
  /// Four digits a step: the two pairs of a step do not wait for each other.
  while (v >= 10000) {
    const std::uint32_t quad = v % 10000;
    v /= 10000;
    p -= 4;
    std::memcpy(p, kDigitPairs + 2 * (quad / 100), 2);
    std::memcpy(p + 2, kDigitPairs + 2 * (quad % 100), 2);
  }
  while (v >= 100) {
    const std::uint32_t pair = v % 100;
    v /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * pair, 2);
  }
  if (v >= 10) {
    p -= 2;
    std::memcpy(p, kDigitPairs + 2 * v, 2);
  } else {
    *--p = static_cast<char>('0' + v);
  }
  return p;
}

/// Decimal digits of `value`: from its bit length, then one comparison.
[[gnu::always_inline]] inline std::size_t DecimalDigits(std::uint64_t value) {
  static constexpr std::uint64_t kPowers[] = {1u,
                                              10u,
                                              100u,
                                              1000u,
                                              10000u,
                                              100000u,
                                              1000000u,
                                              10000000u,
                                              100000000u,
                                              1000000000u,
                                              10000000000u,
                                              100000000000u,
                                              1000000000000u,
                                              10000000000000u,
                                              100000000000000u,
                                              1000000000000000u,
                                              10000000000000000u,
                                              100000000000000000u,
                                              1000000000000000000u,
                                              10000000000000000000u};
  const auto bits = static_cast<std::size_t>(64 - __builtin_clzll(value | 1));
  const std::size_t guess = bits * 1233 >> 12;             ///< floor(log10(2^bits))
  return guess + ((value | 1) >= kPowers[guess] ? 1 : 0);  ///< 0 has one digit too
}

/// A plain %d (`isSigned`) or %u of a 32-bit value, written forwards at `at`; answers its end. At
/// most 11 characters.
[[gnu::always_inline]] inline char* WriteDecimal32(char* at, std::uint32_t value, bool isSigned) {
  if (isSigned && static_cast<std::int32_t>(value) < 0) {
    *at++ = '-';
    value = 0 - value;
  }
  char* const end = at + DecimalDigits(value);
  Decimal32Digits(end, value);
  return end;
}

}  // namespace korvil::detail
