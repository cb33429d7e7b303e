// Conversion directives on which the facility's formatter and the C library's snprintf are
// meant to agree, generated from any source of choices, and the rules for the cases where they
// are not meant to agree (DiffersOnPurpose). Shared by the differential test, which draws its
// choices from a seeded random generator, and the formatter's fuzz target, which draws them
// from the fuzzer's bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace korvil_format_test {

struct Directive {
  std::string format;  // the directive alone: "%-08.3llx"
  char conversion = 'd';
  std::string flags;
  bool starWidth = false;
  int width = -1;
  bool starPrecision = false;
  int precision = -1;  // -1: none
  std::string length;
};

inline bool Has(const std::string& flags, char flag) {
  return flags.find(flag) != std::string::npos;
}

inline bool IsInteger(char conversion) { return std::strchr("diouxX", conversion) != nullptr; }

// The cases where the results are not meant to agree.
inline bool DiffersOnPurpose(const Directive& g, bool zeroValue) {
  const char c = g.conversion;
  if (c == 'c' || c == 's') {
    // C leaves these flags undefined for characters and strings, and a precision for %c.
    if (Has(g.flags, '0') || Has(g.flags, '+') || Has(g.flags, ' ') || Has(g.flags, '#')) {
      return true;
    }
    return c == 'c' && g.precision >= 0;
  }
  // A zero value with precision 0 writes nothing at all here: no padding, sign or prefix.
  if (zeroValue && g.precision == 0) return true;
  // Sign flags apply to unsigned conversions here.
  if (std::strchr("uoxX", c) != nullptr && (Has(g.flags, '+') || Has(g.flags, ' '))) return true;
  // '0' keeps padding with zeros when a precision is given.
  if (Has(g.flags, '0') && g.precision >= 0) return true;
  // The octal prefix comes on top of the precision's zeros.
  if (c == 'o' && Has(g.flags, '#') && g.precision >= 0) return true;
  // '#' is undefined in C for decimal conversions.
  if (std::strchr("diu", c) != nullptr && Has(g.flags, '#')) return true;
  return false;
}

// `Source` offers int Below(int n) (0 <= result < n) and std::uint64_t Bits() (any 64 bits).
template <class Source>
Directive NextDirective(Source& source) {
  Directive g;
  g.conversion = "diouxXcs"[source.Below(8)];
  for (char flag : std::string("-0+ #")) {
    if (source.Below(4) == 0) g.flags += flag;
  }
  std::string text = "%" + g.flags;
  switch (source.Below(4)) {
    case 0:
      g.starWidth = true;
      g.width = source.Below(26);
      text += "*";
      break;
    case 1:
      g.width = source.Below(26);
      text += std::to_string(g.width);
      break;
    default:
      break;
  }
  switch (source.Below(5)) {
    case 0:
      g.starPrecision = true;
      g.precision = source.Below(26);
      text += ".*";
      break;
    case 1:
      g.precision = 0;
      text += ".";
      break;
    case 2:
      g.precision = source.Below(26);
      text += "." + std::to_string(g.precision);
      break;
    default:
      break;
  }
  if (IsInteger(g.conversion)) {
    const char* lengths[] = {"", "", "l", "ll"};
    g.length = lengths[source.Below(4)];
  }
  text += g.length;
  text += g.conversion;
  g.format = text;
  return g;
}

// A value for an integer directive, often one at a boundary; 32 bits unless `wide`.
template <class Source>
std::uint64_t NextValue(Source& source, bool wide) {
  static const std::uint64_t kSpecial[] = {0,
                                           1,
                                           7,
                                           8,
                                           255,
                                           4096,
                                           0x7FFFFFFF,
                                           0x80000000,
                                           0xFFFFFFFF,
                                           0x7FFFFFFFFFFFFFFF,
                                           0x8000000000000000,
                                           0xFFFFFFFFFFFFFFFF};
  std::uint64_t v =
      source.Below(3) == 0 ? kSpecial[source.Below(12)] : source.Bits() >> source.Below(64);
  if (source.Below(4) == 0) v = ~v;
  return wide ? v : (v & 0xFFFFFFFFu);
}

// Whether the directive's value counts as zero for DiffersOnPurpose.
inline bool IsZeroValue(const Directive& g, std::uint64_t raw) {
  return IsInteger(g.conversion) &&
         (g.length == "ll" ? raw == 0 : static_cast<std::uint32_t>(raw) == 0);
}

// The strings a '%s' directive is given, by a pick.
inline const char* StringFor(std::uint64_t pick) {
  static const char* const kStrings[] = {"", "a", "hello", "a somewhat longer text", "%d"};
  return kStrings[pick % 5];
}

}  // namespace korvil_format_test
