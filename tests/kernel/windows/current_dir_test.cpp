// The current directory through _wgetcwd: its limit counts UTF-16 units, so a character beyond
// the first plane counts twice.
#include "kernel/current_dir.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

class CurrentDirWindows : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t saved[MAX_PATH];
    ASSERT_NE(::GetCurrentDirectoryW(MAX_PATH, saved), 0u);
    saved_ = saved;
    wchar_t temp[MAX_PATH];
    ASSERT_NE(::GetTempPathW(MAX_PATH, temp), 0u);
    // A name of its own, with a character of two units in it.
    folder_ = std::wstring(temp) + L"tolvane-cwd-" + std::to_wstring(::GetCurrentProcessId()) +
              L"-\u00e9\U0001F600";
    ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr) ||
                ::GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(::SetCurrentDirectoryW(folder_.c_str()));
  }
  void TearDown() override {
    ::SetCurrentDirectoryW(saved_.c_str());
    ::RemoveDirectoryW(folder_.c_str());
  }

  std::wstring saved_;
  std::wstring folder_;
};

TEST_F(CurrentDirWindows, ReadsTheDirectoryAsItsUnits) {
  wchar_t buffer[MAX_PATH];
  ASSERT_EQ(kernel::wgetcwd(buffer, MAX_PATH), buffer);
  const std::wstring name = buffer;
  // The system may hand back the folder with or without a trailing separator of the temp path.
  EXPECT_EQ(name, folder_);
  EXPECT_EQ(kernel::CurrentDirectoryBytes(MAX_PATH), folder_);
}

TEST_F(CurrentDirWindows, NameOfTheLimitOrLongerIsRefused) {
  const int units = static_cast<int>(folder_.size());
  wchar_t buffer[MAX_PATH];
  EXPECT_EQ(kernel::wgetcwd(buffer, units + 1), buffer);
  EXPECT_EQ(kernel::wgetcwd(buffer, units), nullptr);
  // The pair at the end: one unit short cuts it in half, which is refused too.
  EXPECT_EQ(kernel::CurrentDirectoryBytes(units - 1), L"");
  EXPECT_EQ(kernel::CurrentDirectoryBytes(units + 1), folder_);
  EXPECT_EQ(kernel::CurrentDirectoryBytes(0), L"");
  EXPECT_EQ(kernel::wgetcwd(nullptr, MAX_PATH), nullptr);
}

}  // namespace
