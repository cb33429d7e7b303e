#include "kernel/current_dir.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kernel/text_encoding.h"
#include "test_support/scratch.h"

namespace {

// Runs in a scratch directory and goes back to where it was when done.
class CurrentDir : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_FALSE(root_.empty());
    ASSERT_EQ(chdir(root_.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }

  char saved_[PATH_MAX];
  tolvane::test::TempDir scratch_{"cwd-test"};
  const std::string root_ = scratch_.path();
};

TEST_F(CurrentDir, ReadsTheDirectory) {
  wchar_t buffer[260];
  ASSERT_EQ(kernel::wgetcwd(buffer, 260), buffer);
  EXPECT_EQ(std::wstring(buffer), kernel::Utf8ToWide(root_));
}

TEST_F(CurrentDir, CountsCharactersNotBytes) {
  // 100 two-byte characters: 200 bytes, but only 100 characters of the name.
  std::string name;
  for (int i = 0; i < 100; ++i) name += "\xc3\xa9";
  ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
  ASSERT_EQ(chdir(name.c_str()), 0);
  wchar_t buffer[260];
  const std::wstring expected = kernel::Utf8ToWide(root_ + "/" + name);
  ASSERT_LT(expected.size(), 260u);
  ASSERT_EQ(kernel::wgetcwd(buffer, 260), buffer);
  EXPECT_EQ(std::wstring(buffer), expected);
  EXPECT_EQ(kernel::CurrentDirectoryBytes(260), root_ + "/" + name);
}

TEST_F(CurrentDir, BytesAreTheNameAsItIsEvenWhenItIsNoUtf8) {
  const std::string name = "caf\xe9 dir";  // Latin-1's e acute alone
  ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
  ASSERT_EQ(chdir(name.c_str()), 0);
  EXPECT_EQ(kernel::CurrentDirectoryBytes(260), root_ + "/" + name);
  // The wide form is for people: the stray byte becomes U+FFFD there.
  wchar_t buffer[260];
  ASSERT_EQ(kernel::wgetcwd(buffer, 260), buffer);
  EXPECT_EQ(std::wstring(buffer), kernel::Utf8ToWide(root_) + L"/caf\uFFFD dir");
}

TEST_F(CurrentDir, NameOfTheLimitOrLongerIsRefused) {
  // Grow the directory until its name passes 260 characters.
  std::wstring current = kernel::Utf8ToWide(root_);
  while (current.size() < 300) {
    ASSERT_EQ(mkdir("dddddddddddddddddddddddddddddddddddddddddddddddd", 0700), 0);
    ASSERT_EQ(chdir("dddddddddddddddddddddddddddddddddddddddddddddddd"), 0);
    current += L"/dddddddddddddddddddddddddddddddddddddddddddddddd";
  }
  wchar_t buffer[260];
  EXPECT_EQ(kernel::wgetcwd(buffer, 260), nullptr);
  EXPECT_EQ(kernel::CurrentDirectoryBytes(260), "");
  std::wstring big(400, L'\0');
  EXPECT_NE(kernel::wgetcwd(big.data(), 400), nullptr);
  EXPECT_EQ(kernel::Utf8ToWide(kernel::CurrentDirectoryBytes(400)), current);
}

}  // namespace
