// The controller's paths on Windows: wide Boost.Filesystem paths with backslashes, under the
// user's local application data, the install directory that of tolvane.dll itself.
#include "tolvane/vcpathinfo.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

TEST(PathInfoWindows, PathsUnderTheUsersApplicationDataWithBackslashes) {
  const std::wstring config = CVCPathInfo::GetNCUConfigFilePath().wstring();
  const std::wstring suffix = L"\\Keldara\\Automation\\Talveros\\ncu\\NCUConfig.ini";
  ASSERT_GT(config.size(), suffix.size());
  EXPECT_EQ(config.substr(config.size() - suffix.size()), suffix) << testing::PrintToString(config);
  EXPECT_NE(config.find(L"\\AppData\\Local\\"), std::wstring::npos);
  EXPECT_EQ(CVCPathInfo::GetProjectFilePath().filename().wstring(), L"machine.vcp");
  EXPECT_EQ(CVCPathInfo::GetVirtualCFCardPath().wstring(),
            CVCPathInfo::GetUserTempNcuDirPath().wstring() + L"\\card");
}

TEST(PathInfoWindows, InstallDirectoryIsTheDlls) {
  wchar_t dll[MAX_PATH];
  ASSERT_NE(::GetModuleFileNameW(::GetModuleHandleW(L"tolvane.dll"), dll, MAX_PATH), 0u);
  const std::wstring dllPath = dll;
  EXPECT_EQ(CVCPathInfo::GetInstallPath().wstring(), dllPath.substr(0, dllPath.rfind(L'\\')));
}

}  // namespace
