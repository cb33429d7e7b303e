/*
 * Checks that CVCPathInfo derives its per-user paths from the environment and that asking for them
 * creates nothing on disk. The fixture points XDG_DATA_HOME at a scratch directory, which lets the
 * results be compared as whole paths. The fallback test overrides the variables once more in
 * scopes of its own. The install path is tested without the fixture, against the place of the
 * library file.
 */
#include "tolvane/vcpathinfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/filesystem.hpp>
#include <string>

#include "test_support/scratch.h"

namespace fs = boost::filesystem;

namespace {

using tolvane::test::ScopedEnv;
using tolvane::test::TempDir;

// A per-user application directory of the test's own, through XDG_DATA_HOME.
class PathInfo : public testing::Test {
 protected:
  // This member has to be declared first, because the two below are initialised from its path.
  // Destruction runs in reverse, so the environment object goes before the directory object.
  TempDir scratch_{"pathinfo"};
  fs::path root_{scratch_.path()};
  ScopedEnv dataHome_{"XDG_DATA_HOME", scratch_.path().c_str()};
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
  // Laid over the fixture's value until the test ends, so that the lookup has to go on to HOME and
  // append .local/share there.
  const ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
  {
    const ScopedEnv home("HOME", root_.c_str());
    EXPECT_EQ(CVCPathInfo::GetProjectFilePath(),
              root_ / ".local/share/Keldara/Automation/Talveros/machine.vcp");
  }
  const ScopedEnv noHome("HOME", nullptr);
  // With neither, the password database's home directory stands in: still absolute.
  EXPECT_TRUE(CVCPathInfo::GetNCUConfigFilePath().is_absolute());
  EXPECT_EQ(CVCPathInfo::GetNCUConfigFilePath().filename(), "NCUConfig.ini");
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
  // After twelve calls not even the Keldara directory exists, so code that writes to these paths
  // has to create the directories itself.
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST(InstallPath, IsTheLibrarysDirectory) {
  const fs::path install = CVCPathInfo::GetInstallPath();
  EXPECT_TRUE(install.is_absolute());
  EXPECT_TRUE(fs::exists(install / "libtolvane.so")) << install;
}

}  // namespace
