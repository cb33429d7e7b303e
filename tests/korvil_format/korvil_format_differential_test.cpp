// The formatter against the C library's snprintf on the conversions both know, over many
// generated conversion directives, and the formatter on compiled formats against the run-time
// formatter on every directive of the dialect. Cases where the facility's formatter deliberately
// differs, or where C leaves the result undefined, are left out by rule (DiffersOnPurpose in
// format_directives.h, which the formatter's fuzz target shares).
#include "korvil/korvil_format.h"

#include "format_directives.h"
#include "korvil/korvil_format_check.h"
#include "korvil/korvil_format_inline.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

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

// The formatter on compiled formats against the run-time formatter: every directive of the
// dialect, byte for byte, into buffers of any size.
namespace {

// Runs both formatters into buffers of `size` bytes (prefilled) and answers both results with
// every byte of the buffer, so that a byte written past the text shows too.
struct Both {
  std::string compiled;
  std::string runtime;
};

template <std::size_t N, class... A>
Both RunBoth(const korvil::detail::CompiledFormat<N>& program, std::size_t size, const char* format,
             A... args) {
  char a[300];
  char b[300];
  std::memset(a, '#', sizeof a);
  std::memset(b, '#', sizeof b);
  const KorvilArg arguments[] = {korvil::detail::TextArg(args)..., KorvilArg{}};
  const int n = korvil_format_compiled(a, size, format, program.directives, arguments);
  const int m = korvil_snprintf(b, size, format, args...);
  return {std::to_string(n) + ":" + std::string(a, sizeof a),
          std::to_string(m) + ":" + std::string(b, sizeof b)};
}

// A decimal-only format as a call site writes it (korvil_format_inline.h), against the run-time
// formatter; other formats are not written there.
template <class Format, class... A>
void ExpectCallSiteAgrees(Format format, A... args) {
  static constexpr auto program = KORVIL_COMPILED_OF_(format);
  if constexpr (program.decimalOnly) {
    char text[program.longest + 1];
    const std::uint32_t numbers[] = {static_cast<std::uint32_t>(args)..., 0};
    const std::size_t length = korvil::detail::FormatDecimalOnly(text, format, numbers);
    char want[300];
    const int wanted = korvil_snprintf(want, sizeof want, format(), args...);
    EXPECT_EQ(std::string(text, length), std::string(want, static_cast<std::size_t>(wanted)))
        << format();
  }
}

// A format compiled at build time, as a point's format is, run at every size up to its length,
// and as a call site writes it.
#define COMPILED_AGREES(format, ...)                                                    \
  do {                                                                                  \
    static constexpr auto program =                                                     \
        korvil::detail::CompileFormat<korvil::detail::DirectiveCount(format)>(format);  \
    char whole[300];                                                                    \
    const int length = korvil_snprintf(whole, sizeof whole, format, ##__VA_ARGS__);     \
    for (std::size_t size = 0; size <= static_cast<std::size_t>(length) + 1; ++size) {  \
      const Both both = RunBoth(program, size, format, ##__VA_ARGS__);                  \
      ASSERT_EQ(both.compiled, both.runtime) << format << " into " << size << " bytes"; \
    }                                                                                   \
    ExpectCallSiteAgrees([] { return format; }, ##__VA_ARGS__);                         \
  } while (0)

TEST(KorvilFormatCompiled, FormatsCompiledAtBuildTimeAgreeWithTheRunTimeFormatter) {
  const int i = -1234567;
  const unsigned u = 3000000000u;
  const long long ll = -9000000000000000000LL;
  const unsigned long long ull = 0xFEDCBA9876543210ULL;
  const char* text = "a text of some length";
  const void* pointer = reinterpret_cast<const void*>(std::uintptr_t{0x12345678});
  COMPILED_AGREES("");
  COMPILED_AGREES("plain text, 100%% sure, %%%% twice");
  COMPILED_AGREES("Can't register process id %d (%u)!", i, u);
  COMPILED_AGREES("%d|%i|%d|%d|%d|%d|%d|%i", INT_MIN, -1, 0, 9, 10, 99, 100, INT_MAX);
  COMPILED_AGREES("%u %u %u %u %u%%%u", 0u, 999999999u, 1000000000u, 4294967295u, 7u, 8u);
  COMPILED_AGREES("%d", -1000000000);
  COMPILED_AGREES("%d %i %u %o %x %X %b", i, i, u, u, u, u, u);
  COMPILED_AGREES("%lld %llu %llo %llx %llX %llb", ll, ull, ull, ull, ull, ull);
  COMPILED_AGREES("%-12d|%=13u|%012x|%+d|% d|%#o|%#x|%#X|%#b|%'d|%'x|%'b|%?d", i, u, u, i, i, u, u,
                  u, u, i, u, u, i);
  COMPILED_AGREES("%'019llX|%'.7d|%'08d|%'-15lld|%'=20llu", ull, 5, 5, ll, ull);
  COMPILED_AGREES("%hd %hhu %ld %lu %Ld", -5, 200, i, u, i);
  COMPILED_AGREES("%*d|%-*d|%.*d|%*.*x|%.*s|%-*.*s|", 9, i, -9, i, 12, i, 10, 4, u, 3, text, 9, 2,
                  "ab");
  COMPILED_AGREES("%.0d|%+5.0d|%#.0o|%.d|%5.3d", 0, 0, 0, 0, 7);
  COMPILED_AGREES("%c|%5c|%-5c|%=5c|%c", 'x', 'y', 'z', 'w', 0x141);
  COMPILED_AGREES("%s|%20s|%-20s|%=20s|%.3s|%s", text, text, text, text, text, nullptr);
  COMPILED_AGREES("%f %e %g %E %F %G %Lf %lf", 3.14159265, 12345.678, 0.00001234, 1e-100, 1e30,
                  1e-10, 2.5, 1.5);
  COMPILED_AGREES("%+.3f|% 10.2e|%-12.4g|%012.3f|%=12.1f|%#.0f|%#g|%.20f", -2.5, 1e100, 3.14159,
                  -2.5, 2.5, 0.6, 100000.0, 1.0);
  COMPILED_AGREES("%f %e %g", HUGE_VAL, -HUGE_VAL, std::numeric_limits<double>::quiet_NaN());
  COMPILED_AGREES("%p|%12p|%-12p|%#p|%*p", pointer, pointer, pointer, pointer, -1, pointer);
  COMPILED_AGREES("%16777217d|%.16777217d", 1, 2);  // widths saturate alike
}

// Formats of one or two generated directives, anywhere between literal runs and "%%", compiled at
// run time by the same compile step.
struct Generated {
  std::string format;
  std::vector<KorvilArg> arguments;
  // The same arguments as the run-time formatter reads them, in order, by kind.
  std::vector<char> kinds;  // 'i' int, 'l' long long, 'd' double, 's' string, 'p' pointer
};

std::string Literal(RandomSource& source) {
  static const char* const kRuns[] = {"", "<", "a%%b", "%%", "literal text, longer than some "};
  return kRuns[source.Below(5)];
}

void AddInt(Generated& g, int value) {
  KorvilArg a{};
  a.integer = static_cast<std::uint32_t>(value);
  g.arguments.push_back(a);
  g.kinds.push_back('i');
}

void AddDirective(RandomSource& source, Generated& g) {
  static const char kConversions[] = "diuoxXbcspeEfFgGyk";  // y, k: unknown, copied as they are
  const char conversion = kConversions[source.Below(sizeof kConversions - 1)];
  std::string text = "%";
  const std::string flags = "-=0+ #'?";
  for (int n = source.Below(4); n > 0; --n)
    text += flags[static_cast<std::size_t>(source.Below(8))];
  switch (source.Below(5)) {
    case 0:
      text += "*";
      AddInt(g, source.Below(40) - 8);
      break;
    case 1:
      text += std::to_string(source.Below(30));
      break;
    default:
      break;
  }
  switch (source.Below(5)) {
    case 0:
      text += ".*";
      AddInt(g, source.Below(40) - 8);
      break;
    case 1:
      text += ".";
      break;
    case 2:
      text += "." + std::to_string(source.Below(30));
      break;
    default:
      break;
  }
  static const char* const kLengths[] = {"", "", "h", "hh", "l", "ll", "L"};
  const std::string length = kLengths[source.Below(7)];
  text += length + conversion;
  g.format += text;
  KorvilArg a{};
  if (std::strchr("diuoxXb", conversion) != nullptr) {
    const bool wide = length == "ll";
    a.integer = korvil_format_test::NextValue(source, wide);
    g.kinds.push_back(wide ? 'l' : 'i');
  } else if (conversion == 'c') {
    a.integer = static_cast<std::uint32_t>(source.Bits());
    g.kinds.push_back('i');
  } else if (conversion == 's') {
    a.pointer = source.Below(8) == 0 ? nullptr : korvil_format_test::StringFor(source.Bits());
    g.kinds.push_back('s');
  } else if (conversion == 'p') {
    a.pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(source.Bits()));
    g.kinds.push_back('p');
  } else if (std::strchr("eEfFgG", conversion) != nullptr) {
    static const double kSpecial[] = {0.0,       -0.0,     1.0,
                                      0.5,       1e300,    -1e-300,
                                      4.9e-324,  HUGE_VAL, std::numeric_limits<double>::quiet_NaN(),
                                      123456.789};
    if (source.Below(2) == 0) {
      a.floating = kSpecial[source.Below(10)];
    } else {
      const std::uint64_t bits = source.Bits();
      std::memcpy(&a.floating, &bits, sizeof a.floating);
    }
    g.kinds.push_back('d');
  } else {
    return;  // an unknown conversion reads its stars only
  }
  g.arguments.push_back(a);
}

// The run-time formatter on the generated arguments, passed as the types its reads expect (a
// string or a pointer as a const char*).
constexpr std::size_t kMostArguments = 4;

template <class... A>
int CallRunTime(char* buffer, std::size_t size, const Generated& g, A... done) {
  constexpr std::size_t kDone = sizeof...(A);
  if constexpr (kDone >= kMostArguments) {
    return korvil_snprintf(buffer, size, g.format.c_str(), done...);
  } else {
    if (kDone == g.arguments.size())
      return korvil_snprintf(buffer, size, g.format.c_str(), done...);
    const KorvilArg& a = g.arguments[kDone];
    switch (g.kinds[kDone]) {
      case 'i':
        return CallRunTime(buffer, size, g, done..., static_cast<unsigned>(a.integer));
      case 'l':
        return CallRunTime(buffer, size, g, done..., static_cast<unsigned long long>(a.integer));
      case 'd':
        return CallRunTime(buffer, size, g, done..., a.floating);
      default:
        return CallRunTime(buffer, size, g, done..., static_cast<const char*>(a.pointer));
    }
  }
}

TEST(KorvilFormatCompiled, GeneratedFormatsCompiledAtRunTimeAgreeWithTheRunTimeFormatter) {
  RandomSource source(20261225);
  int compared = 0;
  int failures = 0;
  for (int i = 0; i < 100000 && failures < 20; ++i) {
    Generated g;
    g.format = Literal(source);
    AddDirective(source, g);
    g.format += Literal(source);
    if (source.Below(2) == 0) {
      AddDirective(source, g);
      g.format += Literal(source);
    }
    if (source.Below(16) == 0) g.format += "%-0";  // an unfinished directive is dropped
    if (g.arguments.size() > kMostArguments) continue;
    const std::size_t count = korvil::detail::DirectiveCount(g.format.c_str());
    ASSERT_LE(count, 8u) << g.format;
    const auto program = korvil::detail::CompileFormat<8>(g.format.c_str());
    g.arguments.push_back(KorvilArg{});
    char a[300];
    char b[300];
    const std::size_t sizes[] = {sizeof a - 20, static_cast<std::size_t>(source.Below(40))};
    for (const std::size_t size : sizes) {
      std::memset(a, '#', sizeof a);
      std::memset(b, '#', sizeof b);
      const int n =
          korvil_format_compiled(a, size, g.format.c_str(), program.directives, g.arguments.data());
      g.arguments.pop_back();
      const int m = CallRunTime(b, size, g);
      g.arguments.push_back(KorvilArg{});
      ++compared;
      if (n != m || std::memcmp(a, b, sizeof a) != 0) {
        ++failures;
        ADD_FAILURE() << g.format << " into " << size << " bytes: compiled " << n << ":"
                      << std::string(a, std::strlen(a)) << ", run time " << m << ":"
                      << std::string(b, std::strlen(b));
      }
    }
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace
