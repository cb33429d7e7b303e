// The formatter against the C library's snprintf on the conversions both know, over many
// generated conversion directives. Cases where the facility's formatter deliberately differs, or
// where C leaves the result undefined, are left out by rule (see DiffersOnPurpose).
#include "korvil/korvil_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

namespace {

struct Generated {
  std::string format;
  char conversion = 'd';
  std::string flags;
  bool starWidth = false;
  int width = -1;
  bool starPrecision = false;
  int precision = -1;  // -1: none
  std::string length;
};

bool Has(const std::string& flags, char flag) { return flags.find(flag) != std::string::npos; }

bool IsInteger(char conversion) { return std::strchr("diouxX", conversion) != nullptr; }

// The cases where the results are not meant to agree.
bool DiffersOnPurpose(const Generated& g, bool zeroValue) {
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

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }

  Generated Next() {
    Generated g;
    g.conversion = "diouxXcs"[Below(8)];
    for (char flag : std::string("-0+ #")) {
      if (Below(4) == 0) g.flags += flag;
    }
    std::string text = "%" + g.flags;
    switch (Below(4)) {
      case 0:
        g.starWidth = true;
        g.width = Below(26);
        text += "*";
        break;
      case 1:
        g.width = Below(26);
        text += std::to_string(g.width);
        break;
      default:
        break;
    }
    switch (Below(5)) {
      case 0:
        g.starPrecision = true;
        g.precision = Below(26);
        text += ".*";
        break;
      case 1:
        g.precision = 0;
        text += ".";
        break;
      case 2:
        g.precision = Below(26);
        text += "." + std::to_string(g.precision);
        break;
      default:
        break;
    }
    if (IsInteger(g.conversion)) {
      const char* lengths[] = {"", "", "l", "ll"};
      g.length = lengths[Below(4)];
    }
    text += g.length;
    text += g.conversion;
    g.format = "<" + text + ">";
    return g;
  }

  std::uint64_t Value(bool wide) {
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
    std::uint64_t v = Below(3) == 0 ? kSpecial[Below(12)] : random_() >> Below(64);
    if (Below(4) == 0) v = ~v;
    return wide ? v : (v & 0xFFFFFFFFu);
  }

 private:
  std::mt19937_64 random_;
};

template <class F, class V>
std::string Run(F format, const Generated& g, V value) {
  char buffer[256];
  const int a = g.width;
  const int b = g.precision;
  int n;
  if (g.starWidth && g.starPrecision) {
    n = format(buffer, sizeof buffer, g.format.c_str(), a, b, value);
  } else if (g.starWidth) {
    n = format(buffer, sizeof buffer, g.format.c_str(), a, value);
  } else if (g.starPrecision) {
    n = format(buffer, sizeof buffer, g.format.c_str(), b, value);
  } else {
    n = format(buffer, sizeof buffer, g.format.c_str(), value);
  }
  return std::to_string(n) + ":" + std::string(buffer);
}

template <class... A>
int Ours(char* b, std::size_t n, const char* f, A... a) {
  return korvil_snprintf(b, n, f, a...);
}
template <class... A>
int Theirs(char* b, std::size_t n, const char* f, A... a) {
  return std::snprintf(b, n, f, a...);
}

struct Pair {
  std::string ours;
  std::string theirs;
};

Pair Compare(const Generated& g, std::uint64_t raw, int pick) {
  auto ours = [](auto... a) { return Ours(a...); };
  auto theirs = [](auto... a) { return Theirs(a...); };
  const char c = g.conversion;
  if (c == 's') {
    static const char* const kStrings[] = {"", "a", "hello", "a somewhat longer text", "%d"};
    const char* s = kStrings[pick % 5];
    return {Run(ours, g, s), Run(theirs, g, s)};
  }
  if (c == 'c') {
    const int ch = 1 + static_cast<int>(raw % 255);
    return {Run(ours, g, ch), Run(theirs, g, ch)};
  }
  const bool isSigned = c == 'd' || c == 'i';
  if (g.length == "ll") {
    return isSigned ? Pair{Run(ours, g, static_cast<long long>(raw)),
                           Run(theirs, g, static_cast<long long>(raw))}
                    : Pair{Run(ours, g, static_cast<unsigned long long>(raw)),
                           Run(theirs, g, static_cast<unsigned long long>(raw))};
  }
  // 'l' reads 32 bits here; the C library reads a long, so it gets the value widened.
  const auto low = static_cast<std::uint32_t>(raw);
  const auto signedLow = static_cast<std::int32_t>(low);
  if (g.length == "l") {
    return isSigned ? Pair{Run(ours, g, signedLow), Run(theirs, g, static_cast<long>(signedLow))}
                    : Pair{Run(ours, g, low), Run(theirs, g, static_cast<unsigned long>(low))};
  }
  return isSigned ? Pair{Run(ours, g, signedLow), Run(theirs, g, signedLow)}
                  : Pair{Run(ours, g, low), Run(theirs, g, low)};
}

TEST(KorvilFormatDifferential, AgreesWithTheCLibraryOnSharedConversions) {
  Generator generator(20240611);
  int compared = 0;
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 20; ++i) {
    const Generated g = generator.Next();
    const std::uint64_t raw = generator.Value(g.length == "ll");
    const bool zeroValue = IsInteger(g.conversion) &&
                           (g.length == "ll" ? raw == 0 : static_cast<std::uint32_t>(raw) == 0);
    if (DiffersOnPurpose(g, zeroValue)) continue;
    const Pair p = Compare(g, raw, i);
    ++compared;
    if (p.ours != p.theirs) {
      ++failures;
      ADD_FAILURE() << g.format << " of " << raw << " (width " << g.width << ", precision "
                    << g.precision << "): ours " << p.ours << ", C library " << p.theirs;
    }
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace
