// The formatter against the C library's snprintf on the conversions both know, over many
// generated conversion directives. Cases where the facility's formatter deliberately differs, or
// where C leaves the result undefined, are left out by rule (DiffersOnPurpose in
// format_directives.h, which the formatter's fuzz target shares).
#include "korvil/korvil_format.h"

#include "format_directives.h"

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

using korvil_format_test::Directive;

// The differential test's source of choices: a seeded random generator.
class RandomSource {
 public:
  explicit RandomSource(std::uint64_t seed) : random_(seed) {}
  int Below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  std::uint64_t Bits() { return random_(); }

 private:
  std::mt19937_64 random_;
};

// A directive between two literal characters, so that padding shows.
Directive Next(RandomSource& source) {
  Directive g = korvil_format_test::NextDirective(source);
  g.format = "<" + g.format + ">";
  return g;
}

template <class F, class V>
std::string Run(F format, const Directive& g, V value) {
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

Pair Compare(const Directive& g, std::uint64_t raw, int pick) {
  auto ours = [](auto... a) { return Ours(a...); };
  auto theirs = [](auto... a) { return Theirs(a...); };
  const char c = g.conversion;
  if (c == 's') {
    const char* s = korvil_format_test::StringFor(static_cast<std::uint64_t>(pick));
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
  RandomSource source(20240611);
  int compared = 0;
  int failures = 0;
  for (int i = 0; i < 300000 && failures < 20; ++i) {
    const Directive g = Next(source);
    const std::uint64_t raw = korvil_format_test::NextValue(source, g.length == "ll");
    if (korvil_format_test::DiffersOnPurpose(g, korvil_format_test::IsZeroValue(g, raw))) continue;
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
