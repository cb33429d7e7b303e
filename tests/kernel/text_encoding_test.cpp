#include "kernel/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(TextEncoding, WideToUtf8AndBack) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"", ""},
      {L"abc", "abc"},
      {L"\u00e9", "\xc3\xa9"},
      {L"\u20ac", "\xe2\x82\xac"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      {L"a\u00e9\U0001F600z", "a\xc3\xa9\xf0\x9f\x98\x80z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(kernel::WideToUtf8(c.wide), c.utf8);
    EXPECT_EQ(kernel::Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(TextEncoding, InvalidInputBecomesReplacement) {
  const std::string replacement = "\xef\xbf\xbd";
  EXPECT_EQ(kernel::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), replacement);
  EXPECT_EQ(kernel::WideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), replacement);
  EXPECT_EQ(kernel::WideToUtf8(std::wstring(1, static_cast<wchar_t>(-1))), replacement);

  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"\xff", L"\uFFFD"},              // no lead byte
      {"\xc3", L"\uFFFD"},              // cut short at the end
      {"\xc3x", L"\uFFFDx"},            // cut short before an ASCII byte
      {"\xc0\xaf", L"\uFFFD"},          // overlong
      {"\xed\xa0\x80", L"\uFFFD"},      // an encoded surrogate
      {"\xf4\x90\x80\x80", L"\uFFFD"},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.utf8));
    EXPECT_EQ(kernel::Utf8ToWide(c.utf8), c.wide);
  }
}

TEST(TextEncoding, Utf16SurrogatePairs) {
  const std::wstring wide = L"a\U0001F600\u00e9";
  const std::u16string utf16 = kernel::WideToUtf16(wide);
  EXPECT_EQ(utf16, (std::u16string{u'a', 0xD83D, 0xDE00, 0x00E9}));
  EXPECT_EQ(kernel::Utf16ToWide(utf16), wide);
  EXPECT_EQ(kernel::Utf16ToWide(std::u16string{0xDC00, u'x'}), L"\uFFFDx");
  EXPECT_EQ(kernel::Utf16ToWide(std::u16string{0xD83D}), L"\uFFFD");
}

// Long texts go through in blocks: every kind of character, at every place in and around a block,
// comes out as it does one at a time, next to plain characters on both sides.
TEST(TextEncoding, Utf16OfLongTextsMatchesCharacterByCharacter) {
  const auto one = [](wchar_t w) {
    const auto c = static_cast<std::uint32_t>(w);
    if (c < 0xD800 || (c >= 0xE000 && c < 0x10000)) return std::u16string(1, char16_t(c));
    if (c >= 0x10000 && c <= 0x10FFFF)
      return std::u16string{char16_t(0xD800 + ((c - 0x10000) >> 10)),
                            char16_t(0xDC00 + ((c - 0x10000) & 0x3FF))};
    return std::u16string(1, u'\uFFFD');
  };
  const std::uint32_t specials[] = {0xD7FF,     0xD800,     0xDBFF,     0xDC00,     0xDFFF,
                                    0xE000,     0xFFFF,     0x10000,    0x10FFFF,   0x110000,
                                    0xFFFFFFFF, 0xFFFFD800, 0xFFFFD7FF, 0x7FFFFFFF, 0};
  for (const std::uint32_t special : specials) {
    for (std::size_t at = 0; at < 40; ++at) {
      SCOPED_TRACE(testing::Message() << std::hex << special << " at " << std::dec << at);
      std::wstring text;
      std::u16string expected;
      for (std::size_t i = 0; i < 41; ++i) {
        const wchar_t c = i == at ? static_cast<wchar_t>(special) : static_cast<wchar_t>(0x41 + i);
        text += c;
        expected += one(c);
      }
      EXPECT_EQ(kernel::WideToUtf16(text), expected);
    }
  }
}

// A conversion piece by piece into a buffer of every size: the longest prefix of whole characters
// that fits, never half a pair, and the same units as the whole conversion.
TEST(TextEncoding, Utf16PiecesEndOnWholeCharacters) {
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
      const std::size_t next =
          kernel::WideToUtf16(text.substr(0, piece.read + 1)).size() - piece.written;
      EXPECT_GT(next, room - piece.written);
    }
  }
}

}  // namespace
