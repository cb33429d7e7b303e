/*
 * Checks the text and return value of korvil_snprintf and korvil_format_slots against literal
 * expectations. Table rows run through FormatSized, which formats into a buffer of a chosen size
 * and compares the returned length with the text; the ROW and CUT macros add the expected text and
 * source line, and a loop then compares the two. The slot tests pass arguments as 32-bit words
 * instead, with Halves splitting 64-bit values and doubles in two. The remaining tests call the
 * functions directly to look at raw buffer bytes.
 */
#include "korvil/korvil_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Formats into a buffer of `size` bytes and returns the text; the result must match its length.
template <class... A>
std::string FormatSized(std::size_t size, const char* format, A... args) {
  // The fill is not NUL, so the terminator that strlen finds below was written by the call and not
  // left over from a zeroed buffer.
  std::vector<char> buffer(size + 1, '#');
  const int written = korvil_snprintf(buffer.data(), size, format, args...);
  // A cut result returns the length stored, not the length needed as the standard snprintf does. A
  // negative return becomes a huge size_t and fails here.
  EXPECT_EQ(static_cast<std::size_t>(written), std::strlen(buffer.data())) << format;
  return std::string(buffer.data());
}

template <class... A>
std::string Format(const char* format, A... args) {
  return FormatSized(512, format, args...);
}

struct Case {
  std::string got;
  const char* want;
  int line;
};

void Check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    // The comparison below sits on one source line for all rows, so this message is what tells
    // which row failed.
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    EXPECT_EQ(c.got, c.want);
  }
}

// A macro, because __LINE__ must expand at the row; inside a function it would give the same line
// for every row.
#define ROW(want, ...) \
  Case { Format(__VA_ARGS__), want, __LINE__ }

const double kNegativeNan = -std::numeric_limits<double>::quiet_NaN();

TEST(KorvilFormat, IntegerConversionsFlagsAndGrouping) {
  // Digits group by three in decimal and by four in hex, octal and binary. Width counts
  // separators: %'019llX is 16 digits plus 3 colons. With %'08d, seven columns hold 000'005 and an
  // eighth would start with a separator, so it becomes a space. Width also counts the prefix, so
  // %#08x of 255 leaves six digits after 0x. %p fills to 8 digits with zeros unless a width is
  // given.
  Check({
      ROW("1'234'567", "%'d", 1234567),
      ROW("1234:5678", "%'X", 0x12345678),
      ROW("0000:0000:0000:001F", "%'019llX", 31LL),
      ROW("18'446'744'073'709'551'615", "%'llu", ~0ULL),
      ROW("1111'1111", "%'b", 255),
      ROW("1'0000", "%'o", 4096),
      ROW("0'000'005", "%'.7d", 5),  // precision counts digits, separators on top
      ROW("000'005", "%'07d", 5),    // zero padding grouped like digits
      ROW(" 000'005", "%'08d", 5),   // never a leading separator: the extra column is a space
      ROW("42   |", "%-5d|", 42),
      ROW("   42   |", "%=8d|", 42),  // centred: half the padding, rounded down, before
      ROW("   -42   |", "%=9d|", -42),
      ROW("101", "%b", 5),
      ROW("0101", "%#b", 5),
      ROW("010", "%#o", 8),
      ROW("0", "%#x", 0),
      ROW("0x0000ff", "%#08x", 255),
      ROW("+0xff", "%+#x", 255),  // sign flags apply to unsigned conversions too
      ROW("+3", "%+u", 3),
      ROW(" 3", "% u", 3),
      ROW("+3", "%+ d", 3),           // '+' wins over space
      ROW("00000007", "%08.3d", 7),   // '0' pads even with a precision
      ROW("7       |", "%-08d|", 7),  // '-' cancels '0'
      ROW("  7  |", "%=05d|", 7),     // '=' cancels '0'
      ROW("17", "%?d", 17),
      ROW("[]", "[%.0d]", 0),
      ROW("[]", "[%+5.0d]", 0),  // nothing at all, not even sign or padding
      ROW("[]", "[%#.0o]", 0),
      ROW("-2147483648", "%d", std::numeric_limits<int>::min()),
      ROW("-9223372036854775808", "%lld", std::numeric_limits<long long>::min()),
      ROW("4294967295", "%u", -1),
      ROW("300 70000 5", "%hhd %hd %ld", 300, 70000, 5),  // h, hh, l change nothing
      ROW("ffffffff", "%x", -1),
      ROW("FFFFFFFFFFFFFFFF", "%llX", ~0ULL),
      ROW("00001234", "%p", reinterpret_cast<void*>(0x1234)),
      ROW("1234", "%4p", reinterpret_cast<void*>(0x1234)),
      ROW("00001234", "%*p", -1, reinterpret_cast<void*>(0x1234)),
      // All of a pointer's bits, as many as it has.
      ROW(sizeof(void*) == 8 ? "7ffff0001234" : "f0001234", "%p",
          reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ffff0001234ULL))),
      ROW("0x00001234", "%#p", reinterpret_cast<void*>(0x1234)),
  });
}

TEST(KorvilFormat, WidthPrecisionAndOtherConversions) {
  // A negative '*' width does not left-justify as in the standard printf: -5 with 42 gives 42
  // unpadded. Centring ab in 7 columns puts two spaces before and three after. The <NULL> text
  // obeys precision like a string, hence <N for %.2s.
  Check({
      ROW("   42|", "%*d|", 5, 42),
      ROW("42|", "%*d|", -5, 42),  // a negative width from '*' is no width
      ROW("00042|", "%.*d|", 5, 42),
      ROW("42|", "%.*d|", -3, 42),  // a negative precision from '*' is no precision
      ROW("|", "%.*d|", 0, 0),
      ROW("  ab   ", "%=7s", "ab"),
      ROW("ab", "%.2s", "abc"),
      ROW("   ab|", "%5.2s|", "abc"),
      ROW("ab   |", "%-5s|", "ab"),
      ROW("<NULL>", "%s", static_cast<const char*>(nullptr)),
      ROW("<N", "%.2s", static_cast<const char*>(nullptr)),
      ROW("  x  |", "%=5c|", 'x'),
      ROW("x  |", "%-3c|", 'x'),
      ROW("A", "%c", 0x141),  // the low byte of its slot
      ROW("100%", "%d%%", 100),
      ROW("%y", "%y"),
      ROW("%-5.2y!", "%-5.2y!"),  // unknown conversion copied as it stands
      ROW("ab", "ab%"),           // a lone % at the end is dropped
      ROW("ab", "ab%-08.3l"),     // so is any unfinished directive
      ROW("$D17$", "$D1%d$", 7),
      ROW("%-%", "%-%"),
  });
}

TEST(KorvilFormat, FloatingPoint) {
  // %g keeps the fixed form down to exponent -5, one further than the standard printf: 0.00001234
  // stays fixed, 0.000001234 becomes 1.234e-06. At the top it switches when the exponent reaches
  // the precision, so 1234.5 (exponent 3) with %.3g gives 1.23e+03. 1e30 under %f would need 31
  // integer digits, a point and 6 decimals, so it falls back to exponent form without trailing
  // zeros. Rounding may carry into the integer part: 0.96 with %.1f gives 1.0.
  Check({
      ROW("1.500000", "%f", 1.5),
      ROW("1", "%.0f", 0.6),
      ROW("0", "%.0f", 0.3),
      ROW("1.", "%#.0f", 0.6),
      ROW("1.234568e+04", "%e", 12345.678),
      ROW("0.000000e+00", "%e", 0.0),
      ROW("1.000000e+100", "%e", 1e100),
      ROW("1.000000E-100", "%E", 1e-100),
      ROW("1e+00", "%.0e", 1.0),
      ROW("1.e+00", "%#.0e", 1.0),
      ROW("0.00001234", "%g", 0.00001234),
      ROW("1.234e-06", "%g", 0.000001234),
      ROW("100000", "%g", 100000.0),
      ROW("100000.", "%#g", 100000.0),
      ROW("1e+06", "%g", 1000000.0),
      ROW("1E-10", "%G", 1e-10),
      ROW("3.14159", "%g", 3.14159265),
      ROW("1.00", "%#.3g", 1.0),
      ROW("1.23e+03", "%.3g", 1234.5),
      ROW("0", "%g", 0.0),
      ROW("0.00000", "%#g", 0.0),
      ROW("1e+30", "%f", 1e30),  // the fixed form would pass 30 characters
      ROW("-0.000000", "%f", -0.0),
      ROW("+INF", "%f", HUGE_VAL),
      ROW("-INF", "%e", -HUGE_VAL),
      ROW("+NAN", "%g", std::numeric_limits<double>::quiet_NaN()),
      ROW(" -NAN", "%5.1f", kNegativeNan),
      ROW("1.00000000000000000000", "%.20f", 1.0),
      ROW("1.989e+36", "%.44g", 1.989e36),  // more integer digits than fit: exponent form
      ROW("3.141593", "%f", 3.14159265),
      ROW("123456.789000", "%f", 123456.789),
      ROW("-2.500", "%.3f", -2.5),
      ROW("     2.500|", "%10.3f|", 2.5),
      ROW("2.500     |", "%-10.3f|", 2.5),
      ROW("-00002.500|", "%010.3f|", -2.5),
      ROW("     2.500|", "%=10.3f|", 2.5),  // '=' right-justifies floating values
      ROW("+1.000000", "%+f", 1.0),
      ROW(" 1.000000", "% f", 1.0),
      ROW("1.500000 2.500000", "%lf %Lf", 1.5, 2.5),
      ROW("0.000000", "%f", 4.9e-324),  // denormals count as zero
      // Values below 0.1 round at the last fraction digit asked for.
      ROW("0.050000", "%f", 0.05),
      ROW("0.01", "%.2f", 0.005),
      ROW("0.00", "%.2f", 0.004),
      ROW("0.1", "%.1f", 0.06),
      ROW("0.10", "%.2f", 0.0996),
      ROW("0.00", "%.2f", 0.0001),
      ROW("1.0", "%.1f", 0.96),
  });
}

TEST(KorvilFormat, NanIsToldFromInfinityByAnyFractionBit) {
  std::uint64_t bits = 0x7FF0000000000001ULL;  // payload in the low fraction bits only
  double nan;
  std::memcpy(&nan, &bits, sizeof nan);
  // The upper 32 bits, 0x7FF00000, equal those of +infinity, so a check of the upper half alone
  // would print +INF.
  EXPECT_EQ(Format("%f", nan), "+NAN");
}

TEST(KorvilFormat, FloatingTextNeverPassesThirtyCharacters) {
  const double values[] = {0.0,      1.0,    -1.0,           0.1, 123.456,  1e15,
                           1e-15,    1e300,  -1e-300,        0.5, 99999.99, 9.9999999999999999e27,
                           1.989e36, 1.2e-4, 9.9999999999e-5};
  // Some precisions land right at the limit: 1.0 with %.28f takes one digit, the point and 28
  // decimals, and 1e300 with %#.23e takes 1 + 1 + 23 + 5 = 30 with its three-digit exponent.
  const char* formats[] = {"%.100f", "%.100e", "%.100g", "%#.100g", "%#.100f",
                           "%.27f",  "%.28f",  "%#.23e", "%.29g",   "%#.40g",
                           "%.0f",   "%#.0e",  "%#.28g", "%#.44g",  "%.44g"};
  for (const char* format : formats) {
    for (double v : values) {
      const std::string text = Format(format, std::fabs(v));
      EXPECT_LE(text.size(), 30u) << format << " of " << v << ": " << text;
    }
  }
}

struct Cut {
  std::string got;
  const char* want;
  int line;
};

#define CUT(size, want, ...) \
  Cut { FormatSized(size, __VA_ARGS__), want, __LINE__ }

TEST(KorvilFormat, OutputThatDoesNotFitIsCut) {
  // Sizes count the NUL. Integers lose their leading digits, floating text its tail: ab%d in 6
  // bytes has room for 5 characters, ab takes two, so 12345 keeps 345. %'.12X of 1 also has room
  // for five, but the fifth would be a colon, so only 0001 is written. Huge widths fill the buffer
  // and push out the '|'. A huge floating precision does not: without '#' the trailing zeros go,
  // and 1.0 gives 1|.
  std::vector<Cut> cases = {
      CUT(5, "abcd", "abcdefgh"),
      CUT(6, "ab345", "ab%d", 12345),  // the least significant digits that fit
      CUT(5, "-123", "%d", -4560123),  // the sign comes first
      CUT(3, "+f", "%+#x", 255),       // no room for sign and prefix: the prefix goes
      CUT(4, "0xf", "%#x", 255),
      CUT(5, "567", "%'d", 1234567),  // no separator at the front of a cut
      CUT(6, "4'567", "%'d", 1234567),
      CUT(6, "    5", "%10d", 5),   // width cut to the room
      CUT(6, "00005", "%.10d", 5),  // precision cut to the room
      CUT(6, "0001", "%'.12X", 1),
      CUT(4, "abc", "%s", "abcdef"),
      CUT(4, "  a", "%6s", "a"),
      CUT(3, "%-", "%-5y"),
      CUT(4, "1.5", "%f", 1.5),  // a floating text keeps its start
      CUT(3, "+1", "%+f", 1.5),
      CUT(3, "-1", "%f", -1.5),
      CUT(4, "1.0", "%8.1f", 1.0),
      CUT(2, "a", "a%d", 7),
      CUT(8, "      5", "%99999999999999d|", 5),  // widths beyond any buffer saturate
      CUT(8, "1|", "%.99999999999999f|", 1.0),
      CUT(8, "0000005", "%.99999999999999d|", 5),
      CUT(8, "      5", "%*d|", INT_MAX, 5),
      CUT(8, "1.5|", "%.*f|", INT_MAX, 1.5),
      CUT(8, "0.00000", "%#.*g|", INT_MAX, 0.0),
      CUT(1, "", "%d", 7),
  };
  for (const Cut& c : cases) {
    SCOPED_TRACE(testing::Message() << "row at line " << c.line);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(KorvilFormat, AFullBufferReturnsSizeLessOne) {
  char buffer[8];
  EXPECT_EQ(korvil_snprintf(buffer, sizeof buffer, "%s and more", "abcdefgh"), 7);
  EXPECT_STREQ(buffer, "abcdefg");
  // 1234 takes four of the seven places, so the second number keeps its last three digits, 678.
  EXPECT_EQ(korvil_snprintf(buffer, sizeof buffer, "%d%d", 1234, 5678), 7);
  EXPECT_STREQ(buffer, "1234678");
}

// Every size from 1 up to past the full text: nothing written past the size, the text ends
// with a NUL, and a buffer that holds the whole text gets exactly the whole text.
TEST(KorvilFormat, NeverWritesPastTheSize) {
  using Call = std::function<int(char*, std::size_t)>;
  // Each entry fixes a format and its arguments and leaves buffer and size open, so the loop can
  // repeat one call at many sizes. The last one makes 32 characters: 30 columns for the number,
  // then %q copied as it stands.
  const std::vector<Call> calls = {
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "plain text only"); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "[%+'015lld]", -123456789LL); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%#=20x|", 0xBEEF); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%'.30b", 0x5A5A); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "<%-12s><%.3s>", "left", "cut"); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%s", nullptr); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%=9c%c", 'x', 'y'); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%p", &n); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%#.20e|%g", 1.0 / 3, 1e-9); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%-40.10f|", -2.0 / 3); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%+025.3f", HUGE_VAL); },
      [](char* b, std::size_t n) { return korvil_snprintf(b, n, "%*.*d%q%", 30, 20, 7); },
  };
  constexpr std::size_t kGuard = 32;
  constexpr char kGuardByte = '\x5A';
  for (std::size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "call " << i);
    char full[512];
    const int fullLength = calls[i](full, sizeof full);
    ASSERT_GT(fullLength, 0);
    for (std::size_t size = 1; size <= static_cast<std::size_t>(fullLength) + 3; ++size) {
      std::vector<char> buffer(size + kGuard, kGuardByte);
      const int written = calls[i](buffer.data(), size);
      for (std::size_t g = size; g < buffer.size(); ++g) {
        ASSERT_EQ(buffer[g], kGuardByte) << "size " << size << ", byte " << g;
      }
      // Both bounds must hold before written serves as an index below; ASSERT leaves the test on
      // failure instead of reading outside the buffer.
      ASSERT_GE(written, 0);
      ASSERT_LE(static_cast<std::size_t>(written), size - 1) << "size " << size;
      ASSERT_EQ(buffer[static_cast<std::size_t>(written)], '\0') << "size " << size;
      if (static_cast<std::size_t>(fullLength) <= size - 1) {
        ASSERT_EQ(written, fullLength);
        ASSERT_EQ(std::memcmp(buffer.data(), full, fullLength + 1u), 0) << "size " << size;
      }
    }
  }
}

TEST(KorvilFormat, SizeZeroWritesNothing) {
  char buffer[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(korvil_snprintf(buffer, 0, "%d", 12), 0);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(korvil_snprintf(nullptr, 0, "%d", 12), 0);
  const std::uint32_t slot = 12;
  EXPECT_EQ(korvil_format_slots(buffer, 0, "%d", &slot, 1), 0);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
}

std::string Slots(const char* format, std::vector<std::uint32_t> slots) {
  char buffer[256];
  const int written =
      korvil_format_slots(buffer, sizeof buffer, format, slots.data(), slots.size());
  EXPECT_EQ(static_cast<std::size_t>(written), std::strlen(buffer)) << format;
  return buffer;
}

// Low half first, the order the formatter reads: 1 << 32 becomes {0, 1}. A plain int argument
// would be ambiguous with the double overload, hence the casts at the calls.
std::vector<std::uint32_t> Halves(std::uint64_t bits) {
  return {static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)};
}

// Splits the bit pattern, not the number: 1.5 is 0x3FF8000000000000 and becomes {0, 0x3FF80000}.
std::vector<std::uint32_t> Halves(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Halves(bits);
}

TEST(KorvilFormatSlots, ReadsThirtyTwoBitSlots) {
  EXPECT_EQ(Slots("%d|%u|%x|%c", {static_cast<std::uint32_t>(-5), 7, 255, 'A'}), "-5|7|ff|A");
  EXPECT_EQ(Slots("%*d|%.*d", {5, 42, 3, 7}), "   42|007");
  EXPECT_EQ(Slots("%lld", Halves(static_cast<std::uint64_t>(-2))), "-2");
  EXPECT_EQ(Slots("%llu", Halves(std::uint64_t{1} << 32)), "4294967296");  // low half first
  EXPECT_EQ(Slots("%'llX", Halves(std::uint64_t{0x123456789ABCDEF0})), "1234:5678:9ABC:DEF0");
  EXPECT_EQ(Slots("%f", Halves(1.5)), "1.500000");
  EXPECT_EQ(Slots("%.2e", Halves(-1234.5)), "-1.23e+03");
  std::vector<std::uint32_t> mixed = Halves(2.25);
  // The slots become 9, low half, high half, 10. The double starts at an odd index, so pairs need
  // no alignment to even slots, and the final 10 shows that exactly two were taken.
  mixed.insert(mixed.begin(), 9);
  mixed.push_back(10);
  EXPECT_EQ(Slots("%d %g %d", mixed), "9 2.25 10");
}

// Any nonzero string slot prints the placeholder <STR>. 0x1234 is not the address of a string
// here, so following it would likely crash the test.
TEST(KorvilFormatSlots, StringsAndPointersAreNeverFollowed) {
  EXPECT_EQ(Slots("%s|%s", {0, 0x1234}), "<NULL>|<STR>");
  EXPECT_EQ(Slots("%-7s|%.2s", {0x1234, 0}), "<STR>  |<N");
  EXPECT_EQ(Slots("%p|%4p", {0x1234, 0xab}), "00001234|  ab");
}

TEST(KorvilFormatSlots, MissingSlotsReadAsZero) {
  EXPECT_EQ(Slots("%d %d %s %f", {9}), "9 0 <NULL> 0.000000");
  EXPECT_EQ(Slots("%lld", {5}), "5");
  char buffer[32];
  // A null slot array counts as no slots at all, whatever count comes with it.
  EXPECT_EQ(korvil_format_slots(buffer, sizeof buffer, "%d|%s", nullptr, 4), 8);
  EXPECT_STREQ(buffer, "0|<NULL>");
}

}  // namespace
