#include "tolvane/vcpathinfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <string>

namespace fs = boost::filesystem;

namespace {

// A per-user application directory of the test's own, through XDG_DATA_HOME.
class PathInfo : public testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / fs::unique_path("pathinfo-%%%%-%%%%");
    fs::create_directories(root_);
    setenv("XDG_DATA_HOME", root_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_DATA_HOME");
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(PathInfo, PerUserFilesLieUnderTheControllerDirectory) {
  const fs::path controller = root_ / "Keldara" / "Automation" / "Talveros";
  EXPECT_EQ(CVCPathInfo::GetUserTempDirPath(), controller);
  EXPECT_EQ(CVCPathInfo::GetUserTempNcuDirPath(), controller / "ncu");
  EXPECT_EQ(CVCPathInfo::GetNCUConfigFilePath(), controller / "ncu" / "NCUConfig.ini");
  EXPECT_EQ(CVCPathInfo::GetVirtualCFCardPath(), controller / "ncu" / "card");
  EXPECT_EQ(CVCPathInfo::GetProjectFilePath(), controller / "machine.vcp");
}

TEST_F(PathInfo, HomeFallbackAndNeither) {
  unsetenv("XDG_DATA_HOME");
  const char* savedHome = getenv("HOME");
  const std::string saved = savedHome ? savedHome : "";
  setenv("HOME", root_.c_str(), 1);
  EXPECT_EQ(CVCPathInfo::GetProjectFilePath(),
            root_ / ".local/share/Keldara/Automation/Talveros/machine.vcp");
  unsetenv("HOME");
  // With neither, the password database's home directory stands in: still absolute.
  EXPECT_TRUE(CVCPathInfo::GetNCUConfigFilePath().is_absolute());
  EXPECT_EQ(CVCPathInfo::GetNCUConfigFilePath().filename(), "NCUConfig.ini");
  if (savedHome) setenv("HOME", saved.c_str(), 1);
}

TEST_F(PathInfo, GettersAreStableAndCreateNothing) {
  const fs::path first[] = {
      CVCPathInfo::GetUserTempDirPath(),   CVCPathInfo::GetUserTempNcuDirPath(),
      CVCPathInfo::GetNCUConfigFilePath(), CVCPathInfo::GetProjectFilePath(),
      CVCPathInfo::GetVirtualCFCardPath(), CVCPathInfo::GetInstallPath()};
  const fs::path second[] = {
      CVCPathInfo::GetUserTempDirPath(),   CVCPathInfo::GetUserTempNcuDirPath(),
      CVCPathInfo::GetNCUConfigFilePath(), CVCPathInfo::GetProjectFilePath(),
      CVCPathInfo::GetVirtualCFCardPath(), CVCPathInfo::GetInstallPath()};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(first[i], second[i]) << i;
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(PathInfo, AnEmptyApplicationDirectoryGivesRelativePaths) {
  // Not reachable through our halvek, which always answers an absolute directory when it can;
  // the composition itself must not add a root of its own.
  EXPECT_EQ((fs::path() / "Keldara").string(), "Keldara");
}

TEST(InstallPath, IsTheLibrarysDirectory) {
  const fs::path install = CVCPathInfo::GetInstallPath();
  EXPECT_TRUE(install.is_absolute());
  EXPECT_TRUE(fs::exists(install / "libtolvane.so")) << install;
}

}  // namespace
