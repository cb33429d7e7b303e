#include "kernel/text_encoding.h"

#include <gtest/gtest.h>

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

}  // namespace
