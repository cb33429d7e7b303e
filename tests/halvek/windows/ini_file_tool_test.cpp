// INI files on Windows: wide file names, UTF-16 text with surrogate pairs, CRLF lines, and files
// that are no regular file or that another holder keeps from being read.
#include "halvek/QelIniFileTool.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "scratch_windows.h"

namespace {

using tolvane::test::WindowsScratch;

std::string Utf16LeWithMark(const std::wstring& text) {
  std::string bytes = "\xFF\xFE";
  for (const wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

TEST(IniFileToolWindows, ReadsUtf16UnderAWideName) {
  WindowsScratch scratch(L"tolvane-ini");
  const auto file = scratch.path() / L"NCUConfig \u00e9\U0001F600.ini";
  ASSERT_TRUE(tolvane::test::WriteFile(
      file, Utf16LeWithMark(L"[SHM_1]\r\nName = ShmAxis\r\nSize=64\r\n[sem_1]\r\n"
                            L"Name=\"Sem \U0001F600\"\r\n")));
  const CQelIniFileTool ini(file);
  std::wstring value;
  EXPECT_TRUE(ini.GetStringValueByKey(L"shm_1", L"NAME", value));
  EXPECT_EQ(value, L"ShmAxis");
  unsigned size = 0;
  EXPECT_TRUE(ini.GetUIntValueByKey(L"SHM_1", L"Size", size));
  EXPECT_EQ(size, 64u);
  EXPECT_TRUE(ini.GetStringValueByKey(L"SEM_1", L"Name", value));
  EXPECT_EQ(value, L"Sem \U0001F600");
  EXPECT_EQ(value.size(), 6u);  // the character beyond the first plane is two units here
}

// Two names that differ only in units or bytes that are no text must not read as one name with
// U+FFFD: here a wide string could even hold the lone surrogates as they are. Their lines read as
// nothing; the others as ever.
TEST(IniFileToolWindows, LinesThatAreNoTextReadAsNothing) {
  WindowsScratch scratch(L"tolvane-ini");
  const auto utf16 = scratch.path() / L"lone.ini";
  ASSERT_TRUE(tolvane::test::WriteFile(
      utf16, Utf16LeWithMark(L"[A]\r\nName=Sem\xD800\r\n[B]\r\nName=Sem\xDC00\r\nOk=1\r\n")));
  const auto latin1 = scratch.path() / L"latin1.ini";
  ASSERT_TRUE(
      tolvane::test::WriteFile(latin1, "[A]\r\nName=Sem\xE4\r\n[B]\r\nName=Sem\xF6\r\nOk=1\r\n"));
  for (const auto& file : {utf16, latin1}) {
    SCOPED_TRACE(file.string());
    const CQelIniFileTool ini(file);
    std::wstring value = L"kept";
    EXPECT_FALSE(ini.GetStringValueByKey(L"A", L"Name", value));
    EXPECT_FALSE(ini.GetStringValueByKey(L"B", L"Name", value));
    EXPECT_EQ(value, L"kept");
    unsigned ok = 0;
    EXPECT_TRUE(ini.GetUIntValueByKey(L"B", L"Ok", ok));
    EXPECT_EQ(ok, 1u);
  }
}

TEST(IniFileToolWindows, WhatCanNotBeReadReadsAsEmpty) {
  WindowsScratch scratch(L"tolvane-ini");
  std::wstring value = L"kept";
  // A folder in the file's place, and no file at all.
  EXPECT_FALSE(CQelIniFileTool(scratch.path()).GetStringValueByKey(L"S", L"K", value));
  EXPECT_FALSE(
      CQelIniFileTool(scratch.path() / L"missing.ini").GetStringValueByKey(L"S", L"K", value));
  // A file its holder opened without sharing it: it can't be opened, so it is empty.
  const auto file = scratch.path() / L"held.ini";
  ASSERT_TRUE(tolvane::test::WriteFile(file, "[S]\nK=v\n"));
  const HANDLE holder = ::CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CQelIniFileTool(file).GetStringValueByKey(L"S", L"K", value));
  ::CloseHandle(holder);
  EXPECT_EQ(value, L"kept");
  // Once it is let go, it reads.
  EXPECT_TRUE(CQelIniFileTool(file).GetStringValueByKey(L"S", L"K", value));
  EXPECT_EQ(value, L"v");
}

}  // namespace
