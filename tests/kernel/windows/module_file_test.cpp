// Module file names from the system's loader.
#include "kernel/module_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring Executable() {
  wchar_t buffer[4096];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 4096);
  return std::wstring(buffer, n);
}

TEST(ModuleFileWindows, NullHandleAndThisModuleAreTheExecutable) {
  ASSERT_FALSE(Executable().empty());
  wchar_t name[4096];
  DWORD length = kernel::GetModuleFileNameW(nullptr, name, 4096);
  EXPECT_EQ(std::wstring(name, length), Executable());
  // The test's code is linked into the executable itself.
  length = kernel::GetModuleFileNameW(kernel::ThisModuleHandle(), name, 4096);
  EXPECT_EQ(std::wstring(name, length), Executable());
  EXPECT_EQ(kernel::ModuleFileBytes(nullptr, 4096), Executable());
  // Paths as the Overview gives them: a drive, backslashes.
  EXPECT_EQ(Executable().substr(1, 2), L":\\");
}

TEST(ModuleFileWindows, NameThatDoesNotFitIsCutAndTerminated) {
  wchar_t name[4] = {L'x', L'x', L'x', L'x'};
  EXPECT_EQ(kernel::GetModuleFileNameW(nullptr, name, 4), 4u);
  EXPECT_EQ(name[3], L'\0');
  EXPECT_EQ(std::wstring(name), Executable().substr(0, 3));
  EXPECT_EQ(kernel::GetModuleFileNameW(nullptr, name, 0), 0u);
  char narrow[4];
  EXPECT_EQ(kernel::GetModuleFileNameA(nullptr, narrow, 4), 4u);
  EXPECT_EQ(narrow[3], '\0');

  const DWORD characters = static_cast<DWORD>(Executable().size());
  EXPECT_EQ(kernel::ModuleFileBytes(nullptr, characters + 1), Executable());
  EXPECT_EQ(kernel::ModuleFileBytes(nullptr, characters), L"");
}

TEST(ModuleFileWindows, DllHandleNamesTheDllAndOtherAddressesNoModule) {
  const HINSTANCE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  wchar_t name[4096];
  const DWORD length = kernel::GetModuleFileNameW(kernel32, name, 4096);
  const std::wstring text(name, length);
  EXPECT_NE(text.find(L"kernel32"), std::wstring::npos) << testing::PrintToString(text);
  // Any address inside the image gives the image's handle.
  EXPECT_EQ(kernel::GetModuleHandleOfAddress(reinterpret_cast<const void*>(&::Sleep)), kernel32);

  int local = 0;
  EXPECT_EQ(kernel::GetModuleHandleOfAddress(&local), nullptr);
  // An address inside an image that is not its base is no module handle.
  const auto inside = reinterpret_cast<HINSTANCE>(reinterpret_cast<char*>(kernel32) + 16);
  EXPECT_EQ(kernel::GetModuleFileNameW(inside, name, 4096), 0u);
  EXPECT_EQ(kernel::ModuleFileBytes(inside, 4096), L"");
}

}  // namespace
