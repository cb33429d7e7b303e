// The converters where wchar_t holds UTF-16 units: a surrogate pair is one character on every
// way, a lone surrogate U+FFFD, as on POSIX where the same characters are single UTF-32 values.
#include "kernel/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

static_assert(sizeof(wchar_t) == 2, "wchar_t holds UTF-16 units here");

TEST(TextEncodingUtf16, CharactersAndSurrogatePairsToUtf8AndBack) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u00e9", "\xc3\xa9"},
      {L"\u20ac", "\xe2\x82\xac"},
      {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},  // U+1F600
      {L"a\u00e9\U0001F600z", "a\xc3\xa9\xf0\x9f\x98\x80z"},
      {std::wstring{wchar_t(0xDBFF), wchar_t(0xDFFF)}, "\xf4\x8f\xbf\xbf"},  // U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(kernel::WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(kernel::Utf8ToWide(c.utf8), c.wide);
  }
  // The compiler's own UTF-16 of a character beyond the first plane is the pair.
  EXPECT_EQ(std::wstring(L"\U0001F600").size(), 2u);
}

TEST(TextEncodingUtf16, LoneSurrogatesBecomeReplacement) {
  const std::string replacement = "\xef\xbf\xbd";
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {std::wstring{wchar_t(0xD800)}, replacement},              // high, at the end
      {std::wstring{wchar_t(0xDC00), L'x'}, replacement + "x"},  // low, alone
      {std::wstring{wchar_t(0xD83D), L'x'}, replacement + "x"},  // high before a non-low
      {std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, replacement + replacement},  // reversed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(kernel::WideToUtf8(c.wide), c.utf8);
  }
  // Nothing that is no scalar value comes in from UTF-8 either: an encoded surrogate is one
  // replacement, never a lone unit.
  EXPECT_EQ(kernel::Utf8ToWide("\xed\xa0\x80"), L"\uFFFD");
  EXPECT_EQ(kernel::Utf8ToWide("\xf4\x90\x80\x80"), L"\uFFFD");
  EXPECT_EQ(kernel::Utf8ToWide("\xc3x"), L"\uFFFDx");
}

TEST(TextEncodingUtf16, ParserUnitsAndWideTextAreTheSameUnits) {
  const std::wstring wide = L"a\U0001F600\u00e9";
  const std::u16string utf16 = kernel::WideToUtf16(wide);
  EXPECT_EQ(utf16, (std::u16string{u'a', 0xD83D, 0xDE00, 0x00E9}));
  EXPECT_EQ(kernel::Utf16ToWide(utf16), wide);
  // A lone surrogate from either side becomes the replacement, so both sides only ever hold
  // well-formed text.
  EXPECT_EQ(kernel::Utf16ToWide(std::u16string{0xDC00, u'x'}), L"\uFFFDx");
  EXPECT_EQ(kernel::WideToUtf16(std::wstring{wchar_t(0xD83D)}), u"\uFFFD");
}

// Long texts go through in blocks: a pair, a lone surrogate of either half and the units around
// the surrogates, at every place in and around a block (a pair across two blocks too), come out
// as they do one at a time.
TEST(TextEncodingUtf16, ParserUnitsOfLongTextsMatchUnitByUnit) {
  const struct {
    std::u16string units;
    std::u16string expected;
  } specials[] = {
      {{0xD83D, 0xDE00}, {0xD83D, 0xDE00}},
      {{0xD800}, {0xFFFD}},
      {{0xDBFF}, {0xFFFD}},
      {{0xDC00}, {0xFFFD}},
      {{0xDFFF}, {0xFFFD}},
      {{0xDE00, 0xD83D}, {0xFFFD, 0xFFFD}},
      {{0xD7FF}, {0xD7FF}},
      {{0xE000}, {0xE000}},
      {{0xFFFF}, {0xFFFF}},
      {{0}, {0}},
  };
  for (const auto& special : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::Message()
                   << std::hex << std::uint32_t(special.units[0]) << " at " << std::dec << at);
      std::wstring text;
      std::u16string expected;
      for (std::size_t i = 0; i < 41; ++i) {
        if (i == at) {
          for (char16_t unit : special.units) text += static_cast<wchar_t>(unit);
          expected += special.expected;
        } else {
          text += static_cast<wchar_t>(0x41 + i);
          expected += static_cast<char16_t>(0x41 + i);
        }
      }
      EXPECT_EQ(kernel::WideToUtf16(text), expected);
    }
  }
}

// A conversion piece by piece into a buffer of every size: the longest prefix of whole characters
// that fits, never half a pair, and the same units as the whole conversion.
TEST(TextEncodingUtf16, Utf16PiecesEndOnWholeCharacters) {
  std::wstring text(20, L'a');
  text += L"\U0001F600";
  text += static_cast<wchar_t>(0xD800);
  text += std::wstring(17, L'b') + L"\U0010FFFF\U00010000" + std::wstring(3, L'c');
  const std::u16string whole = kernel::WideToUtf16(text);
  for (std::size_t room = 0; room <= whole.size() + 1; ++room) {
    SCOPED_TRACE(room);
    std::u16string buffer(room + 1, u'#');
    const kernel::Utf16Piece piece = kernel::WideToUtf16(text, buffer.data(), room);
    ASSERT_LE(piece.written, room);
    EXPECT_EQ(buffer[room], u'#');
    EXPECT_EQ(buffer.substr(0, piece.written), whole.substr(0, piece.written));
    EXPECT_EQ(kernel::WideToUtf16(text.substr(0, piece.read)).size(), piece.written);
    if (piece.read < text.size()) {
      // The next character: a pair is one.
      const bool pair = text[piece.read] >= 0xD800 && text[piece.read] < 0xDC00 &&
                        piece.read + 1 < text.size() && text[piece.read + 1] >= 0xDC00 &&
                        text[piece.read + 1] < 0xE000;
      const std::size_t next =
          kernel::WideToUtf16(text.substr(0, piece.read + (pair ? 2 : 1))).size() - piece.written;
      EXPECT_GT(next, room - piece.written);
    }
  }
}

}  // namespace
