/*
 * Checks two text conversions and the result type that one of them reports through. Table rows
 * pair an input with its exact outcome: decimal text becomes an unsigned number, or fails unless
 * it is plain digits in range, and wide text becomes UTF-8, with U+FFFD in place of a lone
 * surrogate. A last test covers copying and assigning a result.
 */
#include "halvek/QelTypeConverter.h"

#include <gtest/gtest.h>

#include "halvek/QelStringConverter.h"

namespace {

TEST(TypeConverter, StringToUInt32AndStringToULong) {
  const struct {
    const wchar_t* text;
    bool success;
    unsigned int value;
  } cases[] = {
      {L"", false, 0},
      {L"0", true, 0},
      {L"42", true, 42},
      {L"007", true, 7},
      {L"4294967295", true, 4294967295u},
      {L"4294967296", false, 0},
      {L"99999999999999999999999", false, 0},
      {L"-1", false, 0},
      {L"+1", false, 0},
      {L" 1", false, 0},
      {L"1 ", false, 0},
      {L"0x10", false, 0},
      {L"1.5", false, 0},
      {L"\u0661", false, 0},  // an Arabic-Indic digit is not a decimal digit here
      {L"1\u00e9", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
    const CQelResult<unsigned int> result = CQelTypeConverter::StringToUInt32(c.text);
    EXPECT_EQ(result.IsSuccess(), c.success);
    EXPECT_EQ(result.GetValue(), c.value);
    // StringToULong has no flag, so a failure reads the same as "0". For 4294967296, one past the
    // 32-bit maximum, both conversions give 0, and only the flag above tells that from a real
    // zero.
    EXPECT_EQ(CQelTypeConverter::StringToULong(c.text), c.value);
  }
  EXPECT_FALSE(CQelTypeConverter::StringToUInt32(nullptr).IsSuccess());
  EXPECT_EQ(CQelTypeConverter::StringToULong(nullptr), 0ul);
}

TEST(StringConverter, WideToEightBit) {
  // A hex escape takes in every hex digit that follows, so the expected bytes "\xc3\x9f" are split
  // off from the letter e after them.
  const struct {
    std::wstring wide;
    std::string expected;
  } cases[] = {
      {L"", ""},
      {L"NCUConfig.ini", "NCUConfig.ini"},
      {L"Gr\u00fc\u00dfe",
       "Gr\xc3\xbc\xc3\x9f"
       "e"},
      {L"\U0001F600", "\xf0\x9f\x98\x80"},
      {std::wstring(1, static_cast<wchar_t>(0xDFFF)), "\xef\xbf\xbd"},
      // Beyond Unicode where wchar_t has 32 bits; U+FFFF, a character, where it has 16.
      {std::wstring(1, static_cast<wchar_t>(0x7FFFFFFF)),
       sizeof(wchar_t) == 4 ? "\xef\xbf\xbd" : "\xef\xbf\xbf"},
      {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.expected));
    EXPECT_EQ(CQelStringConverter::ConvertStdWStringToStdString(c.wide), c.expected);
  }
}

TEST(QelResult, CopiesFlagAndValue) {
  CQelResult<unsigned int> failed(7u, false);
  CQelResult<unsigned int> copy(failed);
  EXPECT_FALSE(copy.IsSuccess());
  EXPECT_EQ(copy.GetValue(), 7u);
  // Flag and value both differ from the old ones, so an assignment that missed either would show.
  copy = CQelResult<unsigned int>(9u, true);
  EXPECT_TRUE(copy.IsSuccess());
  EXPECT_EQ(copy.GetValue(), 9u);
}

}  // namespace
